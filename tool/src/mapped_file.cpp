#include "mapped_file.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace varnok::tool {
namespace {

// Async-signal-safe: a write and an exit, nothing else.
void OnBusError(int /*signal*/) {
  constexpr std::string_view kMessage = "varnok: read error: input file shrank while being read\n";
  (void)!::write(2, kMessage.data(), kMessage.size());
  ::_exit(2);
}

// Pages released at a time; small steps would cost a system call per line.
constexpr std::size_t kReleaseStep = std::size_t{16} << 20;

}  // namespace

std::optional<MappedFile> MappedFile::Map(int fd) noexcept {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) > std::numeric_limits<std::size_t>::max()) {
    return std::nullopt;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (data == MAP_FAILED) return std::nullopt;  // NOLINT: the system's own constant
  (void)::madvise(data, size, MADV_SEQUENTIAL);
  struct sigaction action {};
  action.sa_handler = OnBusError;  // NOLINT: a union member in some C libraries
  sigemptyset(&action.sa_mask);
  (void)::sigaction(SIGBUS, &action, nullptr);
  return MappedFile(static_cast<const char*>(data), size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      released_(std::exchange(other.released_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);  // NOLINT: munmap's type
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    released_ = std::exchange(other.released_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);  // NOLINT: munmap's type
}

void MappedFile::Release(const char* upTo) noexcept {
  const auto offset = static_cast<std::size_t>(upTo - data_);
  if (offset < released_ + kReleaseStep) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t end = offset / page * page;
  // The pages are clean copies of the file: dropping them loses nothing.
  (void)::madvise(const_cast<char*>(data_) + released_, end - released_,  // NOLINT: same
                  MADV_DONTNEED);
  released_ = end;
}

}  // namespace varnok::tool
