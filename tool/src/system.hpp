// Every call the tool makes to the operating system, so that one file per
// system (system_posix.cpp, system_windows.cpp) holds them. Descriptors 0, 1
// and 2 are the standard streams, in binary mode; names and values are UTF-8
// on every system. Failures are reported as POSIX does: -1 and errno.
#pragma once

#include <cstddef>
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

// When `fd` is a pipe, waits until its reader has taken every byte written
// to it: 0 then, -1 when the reader has gone with bytes left unread, 2 when
// it is still there after `most` milliseconds. 1 for anything else, at once.
[[nodiscard]] int WaitForReader(int fd, int most) noexcept;

// The value of environment variable `name`, nullopt when it is not set.
[[nodiscard]] std::optional<std::string> Environment(std::string_view name);

}  // namespace varnok::tool::sys
