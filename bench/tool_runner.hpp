// Runs the varnok command-line tool for the benchmarks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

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

// Runs `tool mode --key-env VARNOK_BENCH_KEY` with `key` in that variable,
// standard input from `input` and standard output to /dev/null, and waits.
// Returns an empty string on exit status 0, otherwise what went wrong.
[[nodiscard]] std::string RunTool(const std::string& tool, const std::string& mode,
                                  const std::filesystem::path& input, const std::string& key);

}  // namespace varnok::bench
