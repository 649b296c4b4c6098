// The varnok command-line tool timed as a user runs it, beside coreutils'
// basenc --base16 on the same bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::bench {

// A file in the temporary directory holding `contents`, removed again when
// this goes away.
class TempFile {
 public:
  TempFile(std::string_view name, std::string_view contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `argv` (the program's path first) with only `env` in its
// environment, standard input from `input` and standard output to
// /dev/null, and waits. Returns an empty string on exit status 0, otherwise
// what went wrong.
[[nodiscard]] std::string RunProgram(const std::vector<std::string>& argv,
                                     const std::filesystem::path& input,
                                     const std::vector<std::string>& env = {});

// Registers the tool's benchmarks, each start to exit, in elapsed time:
//   tool/{encode,decode}/64MiB     one 64 MiB item (the text, its cipher text)
//   tool/{encode,decode}/2M-short  2,000,000 items of 6 to 40 bytes, one a line
// and, where basenc is built in (`basenc` not empty), basenc/... on exactly
// the same files: --base16 -w0 for encode, --base16 -d for decode.
// `key` is the key the tool is given; `big(false)` gives the 64 MiB text
// (without line breaks) and `big(true)` its cipher text under that key, both
// kept for the run and only asked for when such a benchmark runs.
void RegisterToolBenchmarks(const std::string& tool, const std::string& basenc,
                            std::string_view key, const std::string& (*big)(bool cipher));

}  // namespace varnok::bench
