/*
 * Asks the C runtime, using its 64-bit calls so that large files keep their full size.
 */
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "stream_facts.hpp"

namespace varnok::tool {

bool IsTerminal(int fd) noexcept { return ::_isatty(fd) != 0; }

std::optional<std::uint64_t> BytesLeftInFile(int fd) noexcept {
  struct _stati64 facts {};
  if (::_fstati64(fd, &facts) != 0 || (facts.st_mode & _S_IFMT) != _S_IFREG) return std::nullopt;
  const __int64 at = ::_lseeki64(fd, 0, SEEK_CUR);
  // Past the end the difference would be negative, and huge once unsigned.
  if (at < 0 || at > facts.st_size) return std::nullopt;
  return static_cast<std::uint64_t>(facts.st_size - at);
}

}  // namespace varnok::tool
