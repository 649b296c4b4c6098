#include "varnok/thread_count.hpp"

#include <algorithm>

#ifdef __linux__
#include <sched.h>
#endif

// The win32 thread model of mingw-w64's GCC 12 has no std::thread.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#include <thread>
#define VARNOK_HAVE_STD_THREAD 1
#endif

namespace varnok {
namespace {

// Cores this process may run on, or 0 when that is not known.
unsigned Cores() noexcept {
#if defined(__linux__)
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) {
    const int n = CPU_COUNT(&cores);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
#ifdef VARNOK_HAVE_STD_THREAD
  return std::thread::hardware_concurrency();
#else
  return 0;
#endif
}

}  // namespace

unsigned ThreadCount(unsigned asked, unsigned most) noexcept {
  most = std::max(most, 1U);
  return std::clamp(asked != 0 ? asked : Cores(), 1U, most);
}

}  // namespace varnok
