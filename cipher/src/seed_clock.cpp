// The one platform dependency of the cipher: the counter that seeds it.
//
// Compiled twice: as shipped, and with VARNOK_TEST_SEAMS for the tests'
// library (varnok_cipher_testing), where SetSeedClock may put a clock of a
// test's own in the platform's place. The shipped library has no such hook.
#include <cstdint>

#include "seed.hpp"

#ifdef VARNOK_TEST_SEAMS
#include <atomic>

#include "varnok/testing.hpp"
#endif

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

#ifdef VARNOK_TEST_SEAMS
// Null unless a test has put a clock of its own in place.
std::atomic<SeedClock> testClock{nullptr};
#endif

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

#ifdef VARNOK_TEST_SEAMS
void SetSeedClock(SeedClock clock) noexcept { testClock.store(clock, std::memory_order_release); }
#endif

namespace detail {

std::uint32_t ReadSeedClock() noexcept {
#ifdef VARNOK_TEST_SEAMS
  const SeedClock clock = testClock.load(std::memory_order_acquire);
  if (clock != nullptr) return clock();
#endif
  return ReadPlatformClock();
}

}  // namespace detail
}  // namespace varnok
