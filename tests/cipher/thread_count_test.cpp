// "0 threads" means one per core this process may run on: its CPU affinity
// counts, not the cores the machine has.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#ifdef __linux__
#include <sched.h>
#endif

#include "varnok/thread_count.hpp"

namespace {

TEST(ThreadCountTest, AnAskedCountStandsWithinItsBoundsAndZeroIsOnePerCore) {
  EXPECT_EQ(varnok::ThreadCount(3, 8), 3U);
  EXPECT_EQ(varnok::ThreadCount(20, 8), 8U);
  EXPECT_EQ(varnok::ThreadCount(0, 1), 1U);
  EXPECT_EQ(varnok::ThreadCount(5, 0), 1U);
  const unsigned cores = varnok::ThreadCount(0, 1 << 20);
  EXPECT_GE(cores, 1U);
  EXPECT_LE(cores, std::max(1U, std::thread::hardware_concurrency()));
}

#ifdef __linux__
TEST(ThreadCountTest, ZeroCountsTheCoresThisProcessMayRunOn) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(varnok::ThreadCount(0, 1 << 20), static_cast<unsigned>(CPU_COUNT(&all)));
  // A thread held to one core of them counts one.
  unsigned held = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    if (::sched_setaffinity(0, sizeof one, &one) == 0) held = varnok::ThreadCount(0, 1 << 20);
  }).join();
  EXPECT_EQ(held, 1U);
}
#endif

}  // namespace
