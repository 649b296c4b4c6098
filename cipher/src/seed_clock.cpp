// The one platform dependency of the cipher: the counter that seeds it.
#include <cstdint>

#include "format.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <chrono>
#endif

namespace varnok::detail {

std::uint32_t ReadSeedClock() noexcept {
#ifdef _WIN32
  LARGE_INTEGER counter;
  if (QueryPerformanceCounter(&counter) != 0) return static_cast<std::uint32_t>(counter.QuadPart);
  return GetTickCount();
#else
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
#endif
}

}  // namespace varnok::detail
