// The seed generator of the library's own builds: each thread runs its own,
// seeded once, so its seeds must be uniform on their own, apart from every
// other thread's, and a child after fork() must not repeat its parent.
// Judged by chi-square against a bound that a sound generator exceeds about
// once in ten million runs; a skewed, shared or repeated stream exceeds it
// by far.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "varnok/cipher.hpp"

namespace {

constexpr std::size_t kDraws = 1 << 16;
constexpr double kBound = 400;  // chi-square over 256 cells, 255 degrees

// The next `count` seeds this thread draws, as an encoder's seed pairs.
std::vector<std::uint8_t> Draw(std::size_t count) {
  varnok::Encoder encoder("k");
  std::array<char, 2> pair{};
  std::vector<std::uint8_t> seeds(count);
  for (std::uint8_t& seed : seeds) {
    encoder.Start(pair);
    seed = static_cast<std::uint8_t>(std::stoi(std::string(pair.data(), 2), nullptr, 16));
  }
  return seeds;
}

// Chi-square of counts over 256 cells against a uniform spread.
double ChiSquare(const std::array<std::size_t, 256>& cells) {
  std::size_t total = 0;
  for (const std::size_t n : cells) total += n;
  const double expected = static_cast<double>(total) / 256;
  double sum = 0;
  for (const std::size_t n : cells) {
    const double d = static_cast<double>(n) - expected;
    sum += d * d / expected;
  }
  return sum;
}

double SpreadOf(const std::vector<std::uint8_t>& seeds) {
  std::array<std::size_t, 256> cells{};
  for (const std::uint8_t s : seeds) ++cells[s];
  return ChiSquare(cells);
}

// The high halves of a[i] and b[i] together: uniform when the two are
// independent, one diagonal when they follow each other.
double JointSpreadOf(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                     std::size_t lag) {
  std::array<std::size_t, 256> cells{};
  for (std::size_t i = 0; i + lag < a.size() && i + lag < b.size(); ++i) {
    ++cells[(a[i] >> 4U) * 16U + (b[i + lag] >> 4U)];
  }
  return ChiSquare(cells);
}

TEST(SeedTest, EachThreadsSeedsAreUniformAndApartFromEveryOtherThreads) {
  constexpr std::size_t kThreads = 8;
  std::vector<std::vector<std::uint8_t>> streams(kThreads);
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (std::vector<std::uint8_t>& stream : streams) {
      threads.emplace_back([&stream] { stream = Draw(kDraws); });
    }
  }
  std::vector<std::uint8_t> all;
  for (std::size_t t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    const std::vector<std::uint8_t>& seeds = streams[t];
    EXPECT_LT(SpreadOf(seeds), kBound);
    EXPECT_LT(JointSpreadOf(seeds, seeds, 1), kBound);  // one draw and the next
    EXPECT_LT(JointSpreadOf(seeds, streams[(t + 1) % kThreads], 0), kBound);
    for (std::size_t u = 0; u < t; ++u) {
      EXPECT_NE(std::vector(seeds.begin(), seeds.begin() + 32),
                std::vector(streams[u].begin(), streams[u].begin() + 32));
    }
    all.insert(all.end(), seeds.begin(), seeds.end());
  }
  EXPECT_LT(SpreadOf(all), kBound);
}

#ifndef _WIN32
TEST(SeedTest, AChildAfterForkDrawsApartFromItsParent) {
  (void)Draw(16);  // the parent's generator is under way
  std::array<int, 2> pipe{};
  ASSERT_EQ(::pipe(pipe.data()), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  constexpr std::size_t kCount = 64;
  if (child == 0) {
    const std::vector<std::uint8_t> seeds = Draw(kCount);
    const bool sent = ::write(pipe[1], seeds.data(), kCount) == static_cast<ssize_t>(kCount);
    ::_exit(sent ? 0 : 1);
  }
  ::close(pipe[1]);
  const std::vector<std::uint8_t> parent = Draw(kCount);
  std::vector<std::uint8_t> inChild(kCount);
  std::size_t got = 0;
  while (got < kCount) {
    const ssize_t n = ::read(pipe[0], inChild.data() + got, kCount - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(got, kCount);
  EXPECT_NE(inChild, parent);
}
#endif

}  // namespace
