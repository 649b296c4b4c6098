// Where a run's items come from and where its results go: the files of -i
// (or standard input) and the file of -o (or standard output), the same for
// the one-thread run and for the threads of -T N.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "item_reader.hpp"
#include "system.hpp"

namespace varnok::tool {

// The items of some files, one file after the other, as one stream: each
// file's last item ends with the file, separator or not. "-" is standard
// input. Item numbers run on across the files.
class InputFiles final : public ByteSource {
 public:
  // Opens every file of `names` at once. `in` is standard input's
  // descriptor. Throws FatalError naming the first file that cannot be
  // read, or that is a folder.
  InputFiles(std::span<const std::string_view> names, int in, char separator);
  InputFiles(const InputFiles&) = delete;
  InputFiles& operator=(const InputFiles&) = delete;
  InputFiles(InputFiles&&) = delete;
  InputFiles& operator=(InputFiles&&) = delete;
  ~InputFiles() override;

  // Throws FatalError on a read error, naming the file.
  std::size_t Read(std::span<char> into) override;

  // The descriptor to ask about the stream as a whole (a regular file's
  // size): the one file's, or -1 for several.
  [[nodiscard]] int Descriptor() const noexcept;
  [[nodiscard]] bool ReadsStandardInput() const noexcept;

  struct File {
    std::string_view name;  // as given; "-" for standard input
    int fd = -1;
  };
  [[nodiscard]] std::span<const File> Files() const noexcept { return files_; }

 private:
  std::vector<File> files_;
  int in_;
  std::size_t current_ = 0;
  char separator_;
  char last_;                 // the current file's last byte so far; the separator when none
  std::string_view pending_;  // an item end between two files, still to hand out
};

// A file the output must not replace, and how to name it.
struct Protected {
  std::string what;  // "input file 'a.txt'", "standard input", "key file 'k'"
  std::optional<sys::FileFacts> facts;
};

// The file of -o. Results go to a new file beside it, which takes its place
// in one step at Commit. Abandon removes that new file, so a failed or
// interrupted run leaves the target as it was; with `keepPartial` the new
// file takes the target's place all the same. A signal that ends the
// process does the same as Abandon first. A target that exists and is not a
// regular file (a device, a named pipe) is written directly.
class OutputFile {
 public:
  // Throws FatalError when `target` is one of `inputs`, is a folder, or
  // cannot be written. The new file gets the target's permission bits, or
  // 0666 less the umask.
  OutputFile(std::string_view target, bool keepPartial, std::span<const Protected> inputs);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  OutputFile(OutputFile&&) = delete;
  OutputFile& operator=(OutputFile&&) = delete;
  ~OutputFile() { Abandon(); }

  [[nodiscard]] int Descriptor() const noexcept { return fd_; }

  // The run is complete: the results take the target's place. Throws
  // FatalError when they cannot; the target is then as it was.
  void Commit();
  // The run failed: the target stays as it was (with keepPartial: gets what
  // was written). Once; Commit after it does nothing.
  void Abandon() noexcept;

 private:
  std::string shown_;      // the target's name as given
  std::string target_;     // where it leads, its symbolic links followed
  std::string temporary_;  // empty when writing directly
  bool keep_;
  int fd_ = -1;
};

// For an item given as an argument that is to be cipher text but is not
// canonical: when a file of that name exists, the words that point to -i.
[[nodiscard]] std::optional<std::string> FileNameHint(std::string_view argument);

}  // namespace varnok::tool
