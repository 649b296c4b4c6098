#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "system.hpp"

namespace varnok::tool::sys {

long Read(int fd, std::span<char> into) noexcept { return ::read(fd, into.data(), into.size()); }

long Write(int fd, std::span<const std::string_view> parts) noexcept {
  std::array<iovec, 8> vectors{};
  const std::size_t count = std::min(parts.size(), vectors.size());
  for (std::size_t i = 0; i < count; ++i) {
    // writev only reads the bytes.
    vectors[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};  // NOLINT
  }
  return ::writev(fd, vectors.data(), static_cast<int>(count));
}

int OpenForReading(std::string_view path) noexcept {
  try {
    const std::string name(path);
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } catch (...) {  // the name's copy could not be made
    errno = ENOMEM;
    return -1;
  }
}

void Close(int fd) noexcept { ::close(fd); }

bool SameFile(int a, int b) noexcept {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::optional<std::string> Environment(std::string_view name) {
  const std::string variable(name);
  const char* value = std::getenv(variable.c_str());  // NOLINT(concurrency-mt-unsafe): one thread
  if (value == nullptr) return std::nullopt;
  return value;
}

int WaitForReader(int fd, int most) noexcept {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISFIFO(facts.st_mode)) return 1;
  // A pipe tells how much it holds but not when it empties: look again,
  // less often the longer it takes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(most);
  std::chrono::microseconds pause{50};
  for (;;) {
    int unread = 0;
    if (::ioctl(fd, FIONREAD, &unread) != 0) return 1;
    if (unread == 0) return 0;  // taken, even if the reader has gone since
    pollfd gone{fd, POLLOUT, 0};
    if (::poll(&gone, 1, 0) > 0 && (gone.revents & POLLERR) != 0) return -1;
    if (std::chrono::steady_clock::now() >= end) return 2;
    std::this_thread::sleep_for(pause);
    pause = std::min(2 * pause, std::chrono::microseconds{20000});
  }
}

}  // namespace varnok::tool::sys
