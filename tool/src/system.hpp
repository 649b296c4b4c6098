// Every call the tool makes to the operating system, so that one file per
// system (system_posix.cpp, system_windows.cpp) holds them. Descriptors 0, 1
// and 2 are the standard streams, in binary mode; names and values are UTF-8
// on every system. Failures are reported as POSIX does: -1 and errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnok::tool::sys {

// Reads up to `into.size()` bytes from `fd`: the count, 0 at the end, or -1.
[[nodiscard]] long Read(int fd, std::span<char> into) noexcept;

// Writes a prefix of `parts`, in order, to `fd` in as few calls as the
// system allows: the bytes written, or -1. A reader that has gone away
// gives -1 with errno EPIPE.
[[nodiscard]] long Write(int fd, std::span<const std::string_view> parts) noexcept;

// Opens the file `path` for reading bytes: its descriptor, or -1. A folder
// fails with EISDIR, here or at the first read.
[[nodiscard]] int OpenForReading(std::string_view path) noexcept;

void Close(int fd) noexcept;

// Whether descriptors `a` and `b` are open on the same file: the same device
// and inode, or volume and file index. False when either cannot tell, as for
// a descriptor that is not open.
[[nodiscard]] bool SameFile(int a, int b) noexcept;

// What a file is, found from a descriptor or a name: two names or
// descriptors are the same file when they have the same `device` and `file`
// (device and inode, or volume serial and file index).
struct FileFacts {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool regular = false;
  bool folder = false;
  std::optional<unsigned> mode;  // the permission bits, where the system has them

  [[nodiscard]] bool Same(const FileFacts& other) const noexcept {
    return device == other.device && file == other.file;
  }
};

// The facts of the file open on `fd`, or of the file `path` names (its
// symbolic links followed): nullopt, with errno, when there is none.
[[nodiscard]] std::optional<FileFacts> FactsOf(int fd) noexcept;
[[nodiscard]] std::optional<FileFacts> FactsOf(std::string_view path) noexcept;

// The name of the file at the end of `path`'s symbolic links, where `path`
// is one that leads to a file; otherwise `path` itself.
[[nodiscard]] std::string Resolved(std::string_view path);

// Creates a new file in the folder of `target`, under a name no other file
// has, open for writing: its descriptor, with its name in `name`, or -1.
// Its permission bits are `mode`, or 0666 less the umask.
[[nodiscard]] int CreateBeside(std::string_view target, std::optional<unsigned> mode,
                               std::string& name) noexcept;

// Opens the existing file `path` for writing from its start: for an output
// that is no regular file (a device, a named pipe). The descriptor, or -1.
[[nodiscard]] int OpenForWriting(std::string_view path) noexcept;

// Closes `fd`: 0, or -1 when what was written may not have reached the file.
[[nodiscard]] int CloseChecked(int fd) noexcept;

// Renames `from` to `to` in one step, replacing a file `to`: 0 or -1.
[[nodiscard]] int Replace(std::string_view from, std::string_view to) noexcept;

// Removes the file `path`: 0 or -1.
int Remove(std::string_view path) noexcept;

// While a run writes to `temporary`, a signal that ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE; on Windows Ctrl+C, Ctrl+Break and the
// console's closing) first removes it or, `keep`, renames it to `target`,
// and the process then ends as that signal ends it. One at a time; a signal
// ignored when it was set up stays ignored. While an InterruptsHeld lives,
// such a signal waits, so that a step and the record of it go together.
void CleanUpOnInterrupt(std::string_view temporary, std::string_view target, bool keep) noexcept;
void NoCleanUpOnInterrupt() noexcept;

class InterruptsHeld {
 public:
  InterruptsHeld() noexcept;
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;
  InterruptsHeld(InterruptsHeld&&) = delete;
  InterruptsHeld& operator=(InterruptsHeld&&) = delete;
};

// When `fd` is a pipe, waits until its reader has taken every byte written
// to it: 0 then, -1 when the reader has gone with bytes left unread, 2 when
// it is still there after `most` milliseconds. 1 for anything else, at once.
[[nodiscard]] int WaitForReader(int fd, int most) noexcept;

// The value of environment variable `name`, nullopt when it is not set.
[[nodiscard]] std::optional<std::string> Environment(std::string_view name);

}  // namespace varnok::tool::sys
