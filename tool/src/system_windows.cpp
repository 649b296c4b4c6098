// The system calls of system.hpp on Windows, through msvcrt's descriptors
// and the wide (UTF-16) interfaces, which every Windows from 2000 on has.
#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "system.hpp"
#include "utf16.hpp"

namespace varnok::tool::sys {
namespace {

// msvcrt counts in unsigned int; large blocks go in several calls.
constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

const wchar_t* Wide(const std::u16string& text) noexcept {
  return reinterpret_cast<const wchar_t*>(text.c_str());  // UTF-16 either way
}

}  // namespace

long Read(int fd, std::span<char> into) noexcept {
  return ::_read(fd, into.data(), static_cast<unsigned>(std::min(into.size(), kMostAtOnce)));
}

long Write(int fd, std::span<const std::string_view> parts) noexcept {
  // WriteFile itself: msvcrt's _write reports a reader that has gone as
  // EINVAL, and loses the system's error code on the way.
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));  // NOLINT: msvcrt's type
  for (const std::string_view part : parts) {
    if (part.empty()) continue;
    DWORD written = 0;
    if (WriteFile(handle, part.data(), static_cast<DWORD>(std::min(part.size(), kMostAtOnce)),
                  &written, nullptr) != 0) {
      return static_cast<long>(written);
    }
    switch (GetLastError()) {
      case ERROR_NO_DATA:             // the reader has closed its end
      case ERROR_PIPE_NOT_CONNECTED:  // the same, as Wine says it
      case ERROR_BROKEN_PIPE:
        errno = EPIPE;
        break;
      case ERROR_DISK_FULL:
      case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
      case ERROR_INVALID_HANDLE:
        errno = EBADF;
        break;
      case ERROR_ACCESS_DENIED:
        errno = EACCES;
        break;
      default:
        errno = EIO;
        break;
    }
    return -1;
  }
  return 0;
}

int OpenForReading(std::string_view path) noexcept {
  try {
    const std::u16string name = Utf16FromUtf8(path);
    const int fd = ::_wopen(Wide(name), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0 && errno == EACCES) {
      // Windows refuses to open a folder at all; say what it is, as POSIX does.
      const DWORD attributes = GetFileAttributesW(Wide(name));
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        errno = EISDIR;
      }
    }
    return fd;
  } catch (...) {  // the name's copy could not be made
    errno = ENOMEM;
    return -1;
  }
}

void Close(int fd) noexcept { ::_close(fd); }

bool SameFile(int a, int b) noexcept {
  BY_HANDLE_FILE_INFORMATION first{};
  BY_HANDLE_FILE_INFORMATION second{};
  const auto handle = [](int fd) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));  // NOLINT: msvcrt's type
  };
  // Pipes and consoles have no file index and are never the same here.
  return GetFileInformationByHandle(handle(a), &first) != 0 &&
         GetFileInformationByHandle(handle(b), &second) != 0 &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

std::optional<std::string> Environment(std::string_view name) {
  const std::u16string variable = Utf16FromUtf8(name);
  std::u16string value(256, u'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(
        Wide(variable), reinterpret_cast<wchar_t*>(value.data()), static_cast<DWORD>(value.size()));
    if (size == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // A value that does not fit gives the room it needs, terminator included.
    if (size < value.size()) {
      value.resize(size);
      return Utf8FromUtf16(value);
    }
    value.resize(size);
  }
}

// A pipe there does not say how much of it is unread.
int WaitForReader(int /*fd*/, int /*most*/) noexcept { return 1; }

}  // namespace varnok::tool::sys
