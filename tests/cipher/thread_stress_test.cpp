// Many threads encoding (all sharing the seed generator) and decoding at once.
// Built with ThreadSanitizer (the native-tsan preset) this checks the core for
// data races; in every build it checks that each result is right.
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 10000;     // per thread
constexpr int kCallsPerRound = 4;  // EncodeText, EncodeTextWithSeed, two DecodeText

struct Sample {
  std::string text;
  std::string key;
  std::string cipher;   // encoded once, up front, and only read after that
  std::string decoded;  // what both the shared and the fresh cipher text decode to
};

std::vector<Sample> MakeSamples() {
  std::vector<Sample> samples;
  std::uint32_t x = 12345;
  auto next = [&x] { return x = x * 1103515245U + 12345U, x >> 16; };
  for (std::size_t i = 0; i < 64; ++i) {
    Sample s;
    // Lengths run past any vector width, keys cover empty and long.
    s.text.resize(i * 5);
    for (char& c : s.text) c = static_cast<char>(next());
    s.key.resize(i % 11);
    for (char& c : s.key) c = static_cast<char>(next());
    s.cipher = varnok::EncodeTextWithSeed(s.text, s.key, static_cast<std::uint8_t>(i * 4));
    s.decoded = varnok::reference::AsDecoded(s.text);
    samples.push_back(std::move(s));
  }
  return samples;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ThreadResult {
  int wrong = 0;
  std::bitset<256> seeds;
};

void Work(const std::vector<Sample>& samples, int index, std::latch& start, ThreadResult& out) {
  std::uint32_t x = 777U + static_cast<std::uint32_t>(index);
  start.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    x = x * 1664525U + 1013904223U;
    const Sample& s = samples[(x >> 8) % samples.size()];

    const std::string fresh = varnok::EncodeText(s.text, s.key);
    const int high = HexValue(fresh[0]);
    const int low = HexValue(fresh[1]);
    if (fresh.size() != s.cipher.size() || high < 0 || low < 0) {
      ++out.wrong;
      continue;
    }
    const auto seed = static_cast<std::uint8_t>(high * 16 + low);
    out.seeds.set(seed);
    if (fresh != varnok::EncodeTextWithSeed(s.text, s.key, seed)) ++out.wrong;
    if (varnok::DecodeText(fresh, s.key) != s.decoded) ++out.wrong;
    if (varnok::DecodeText(s.cipher, s.key) != s.decoded) ++out.wrong;
  }
}

TEST(ThreadStressTest, ConcurrentEncodeAndDecodeGiveRightResults) {
  const std::vector<Sample> samples = MakeSamples();
  std::array<ThreadResult, kThreads> results{};
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back(Work, std::cref(samples), i, std::ref(start),
                           std::ref(results[static_cast<std::size_t>(i)]));
    }
  }
  std::bitset<256> seeds;
  for (int i = 0; i < kThreads; ++i) {
    const ThreadResult& r = results[static_cast<std::size_t>(i)];
    EXPECT_EQ(r.wrong, 0) << "thread " << i;
    seeds |= r.seeds;
  }
  // Sharing the generator may change which seed a call gets, but a stuck or
  // torn generator would show as a single seed for every call.
  EXPECT_GT(seeds.count(), 1U);
  std::printf("  %d threads x %d calls, %zu distinct seeds drawn\n", kThreads,
              kRounds * kCallsPerRound, seeds.count());
}

}  // namespace
