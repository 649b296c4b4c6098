/*
 * Answers from the descriptor alone, without reading any of its data.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "stream_facts.hpp"

namespace varnok::tool {

bool IsTerminal(int fd) noexcept { return ::isatty(fd) == 1; }

std::optional<std::uint64_t> BytesLeftInFile(int fd) noexcept {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
  // Moving by zero just reports the position: at 100 of 250 bytes, 150 are left.
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0 || at > facts.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(facts.st_size - at);
}

}  // namespace varnok::tool
