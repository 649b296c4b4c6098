// Varnok.dll's seed generator, linked here in place of the per-thread one:
// the encoder sets it from the clock at every call, so the same clock
// reading gives the same seed, a new one a new draw. A generator seeded once
// and then run on would give SeedFromState(reading) at most once.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

std::atomic<std::uint32_t> clockReading{0};

std::uint32_t TestClock() noexcept { return clockReading.load(); }

class SeedClockTest : public ::testing::Test {
 protected:
  void SetUp() override { varnok::SetSeedClock(&TestClock); }
  void TearDown() override { varnok::SetSeedClock(nullptr); }
};

// The seeds of EncodeText and EncodeTextInto, in turn, at one clock reading.
std::array<std::uint8_t, 2> SeedsAt(std::uint32_t reading) {
  clockReading = reading;
  const std::string drawn = varnok::EncodeText("text", "key");
  std::string into(drawn.size(), '\0');
  varnok::EncodeTextInto("text", "key", into);
  return {varnok::reference::SeedOf(drawn), varnok::reference::SeedOf(into)};
}

TEST_F(SeedClockTest, EachCallIsSeededFromTheClockReadingItFinds) {
  // Readings with five different seeds, then the first again; three calls
  // at each. A generator seeded once and run on gives the first reading's
  // seed at most once.
  constexpr std::array<std::uint32_t, 6> kReadings = {0x12345678, 0,         977,
                                                      0x80000000, 123456789, 0x12345678};
  for (std::size_t i = 0; i + 1 < kReadings.size(); ++i) {
    ASSERT_NE(varnok::SeedFromState(kReadings[i]), varnok::SeedFromState(kReadings[i + 1]));
  }
  for (const std::uint32_t reading : kReadings) {
    const std::uint8_t want = varnok::SeedFromState(reading);
    for (int call = 0; call < 3; ++call) {
      const auto seeds = SeedsAt(reading);
      EXPECT_EQ(seeds[0], want) << "EncodeText, reading " << reading << ", call " << call;
      EXPECT_EQ(seeds[1], want) << "EncodeTextInto, reading " << reading << ", call " << call;
    }
  }
}

}  // namespace
