// The one platform dependency of the cipher: the counter that seeds it.
#include <atomic>
#include <cstdint>

#include "seed.hpp"
#include "varnok/testing.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define VARNOK_TIME_STAMP_COUNTER 1
#else
#include <chrono>
#endif

namespace varnok {
namespace {

// Null unless a test has put a clock of its own in place.
std::atomic<SeedClock> testClock{nullptr};

std::uint32_t ReadPlatformClock() noexcept {
#ifdef _WIN32
  LARGE_INTEGER counter;
  if (QueryPerformanceCounter(&counter) != 0) return static_cast<std::uint32_t>(counter.QuadPart);
  return GetTickCount();
#elif defined(VARNOK_TIME_STAMP_COUNTER)
  // The processor's time-stamp counter: one instruction, where the system
  // clock costs a call and a conversion for every item encoded.
  return static_cast<std::uint32_t>(__rdtsc());
#else
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
#endif
}

}  // namespace

void SetSeedClock(SeedClock clock) noexcept { testClock.store(clock, std::memory_order_release); }

namespace detail {

std::uint32_t ReadSeedClock() noexcept {
  const SeedClock clock = testClock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : ReadPlatformClock();
}

}  // namespace detail
}  // namespace varnok
