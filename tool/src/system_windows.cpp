// The system calls of system.hpp on Windows, through msvcrt's descriptors
// and the wide (UTF-16) interfaces, which every Windows from 2000 on has.
#include <fcntl.h>
#include <io.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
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

HANDLE HandleOf(int fd) noexcept {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));  // NOLINT: msvcrt's type
}

int ErrnoFor(DWORD error) noexcept {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

std::optional<FileFacts> FactsOfHandle(HANDLE handle) noexcept {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) {
    errno = ErrnoFor(GetLastError());
    return std::nullopt;
  }
  const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool regular = !folder && GetFileType(handle) == FILE_TYPE_DISK;
  return FileFacts{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32U) | info.nFileIndexLow, regular,
                   folder, std::nullopt};
}

// What the console's handler must know, on the thread Windows starts it on;
// the lock keeps it from acting between a step and the record of it.
struct Cleanup {
  CRITICAL_SECTION lock{};
  bool ready = false;
  bool armed = false;
  bool keep = false;
  std::u16string temporary;
  std::u16string target;
};
Cleanup cleanup;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): see above

BOOL WINAPI OnConsoleEvent(DWORD /*event*/) {
  EnterCriticalSection(&cleanup.lock);
  if (cleanup.armed) {
    // The file is open, shared for deletion: it goes when the process ends.
    if (!cleanup.keep || MoveFileExW(Wide(cleanup.temporary), Wide(cleanup.target),
                                     MOVEFILE_REPLACE_EXISTING) == 0) {
      (void)DeleteFileW(Wide(cleanup.temporary));
    }
    cleanup.armed = false;
  }
  LeaveCriticalSection(&cleanup.lock);
  return FALSE;  // and on to the handler that ends the process
}

void EnsureLock() noexcept {
  if (!cleanup.ready) {
    InitializeCriticalSection(&cleanup.lock);
    cleanup.ready = true;
  }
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

std::optional<FileFacts> FactsOf(int fd) noexcept { return FactsOfHandle(HandleOf(fd)); }

std::optional<FileFacts> FactsOf(std::string_view path) noexcept {
  try {
    const std::u16string name = Utf16FromUtf8(path);
    // Backup semantics open folders too; no access is asked for.
    HANDLE handle =
        CreateFileW(Wide(name), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      errno = ErrnoFor(GetLastError());
      return std::nullopt;
    }
    // A device such as NUL has no file index: it is there, and no file.
    std::optional<FileFacts> facts =
        GetFileType(handle) == FILE_TYPE_DISK ? FactsOfHandle(handle) : FileFacts{};
    CloseHandle(handle);
    return facts;
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::string Resolved(std::string_view path) { return std::string(path); }

int CreateBeside(std::string_view target, std::optional<unsigned> /*mode*/,
                 std::string& name) noexcept {
  try {
    const std::size_t slash = target.find_last_of("/\\:");
    const std::string folder(slash == std::string_view::npos ? "" : target.substr(0, slash + 1));
    const std::string base(slash == std::string_view::npos ? target : target.substr(slash + 1));
    std::uint64_t salt = (std::uint64_t{GetCurrentProcessId()} << 32U) ^ GetTickCount();
    for (int attempt = 0; attempt < 100; ++attempt) {
      salt = salt * 6364136223846793005ULL + 1442695040888963407ULL;
      std::string tag(8, '0');
      for (std::size_t i = 0; i < tag.size(); ++i) {
        tag[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[(salt >> (8 * i)) % 36];
      }
      name = folder;
      name += '.';
      name += base;
      name += '.';
      name += tag;
      name += ".tmp";
      const std::u16string wide = Utf16FromUtf8(name);
      // Shared for deletion, so that the console's handler can remove it
      // while it is open.
      HANDLE handle = CreateFileW(Wide(wide), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle),  // NOLINT
                                         _O_WRONLY | _O_BINARY);
        if (fd < 0) {
          CloseHandle(handle);
          (void)DeleteFileW(Wide(wide));
          errno = EMFILE;
        }
        return fd;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
        errno = ErrnoFor(error);
        return -1;
      }
    }
    errno = EEXIST;
    return -1;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int OpenForWriting(std::string_view path) noexcept {
  try {
    const std::u16string name = Utf16FromUtf8(path);
    return ::_wopen(Wide(name), _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int CloseChecked(int fd) noexcept { return ::_close(fd); }

int Replace(std::string_view from, std::string_view to) noexcept {
  try {
    const std::u16string source = Utf16FromUtf8(from);
    const std::u16string destination = Utf16FromUtf8(to);
    if (MoveFileExW(Wide(source), Wide(destination), MOVEFILE_REPLACE_EXISTING) != 0) return 0;
    errno = ErrnoFor(GetLastError());
    return -1;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int Remove(std::string_view path) noexcept {
  try {
    const std::u16string name = Utf16FromUtf8(path);
    if (DeleteFileW(Wide(name)) != 0) return 0;
    errno = ErrnoFor(GetLastError());
    return -1;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

void CleanUpOnInterrupt(std::string_view temporary, std::string_view target, bool keep) noexcept {
  try {
    EnsureLock();
    EnterCriticalSection(&cleanup.lock);
    cleanup.temporary = Utf16FromUtf8(temporary);
    cleanup.target = Utf16FromUtf8(target);
    cleanup.keep = keep;
    cleanup.armed = true;
    LeaveCriticalSection(&cleanup.lock);
    (void)SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  } catch (...) {  // NOLINT(bugprone-empty-catch): no memory for the names: no cleanup
    LeaveCriticalSection(&cleanup.lock);
  }
}

void NoCleanUpOnInterrupt() noexcept {
  if (!cleanup.ready) return;
  EnterCriticalSection(&cleanup.lock);
  cleanup.armed = false;
  LeaveCriticalSection(&cleanup.lock);
  (void)SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

InterruptsHeld::InterruptsHeld() noexcept {
  EnsureLock();
  EnterCriticalSection(&cleanup.lock);
}

InterruptsHeld::~InterruptsHeld() { LeaveCriticalSection(&cleanup.lock); }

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
