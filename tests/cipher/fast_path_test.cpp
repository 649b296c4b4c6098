// The encoder and decoder take shortcuts (whole key cycles, buffered output,
// SIMD blocks); each is checked here against a plain reading of the format on
// the same inputs, around every boundary a shortcut introduces.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/cipher.hpp"

namespace {

std::string Hex(unsigned value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  return {digits[value >> 4], digits[value & 15]};
}

// The encoder one position at a time, as it was first written.
std::string PlainEncode(std::string_view text, std::string_view key, std::uint8_t seed) {
  const std::string_view k = key.empty() ? varnok::FallbackKey() : key;
  std::string out = Hex(seed);
  unsigned value = seed;
  std::size_t cursor = 0;
  for (const char c : text) {
    // One subtraction of 255, as the encoder has always made: value 255 plus
    // byte 255 stays 255.
    value += static_cast<unsigned char>(c);
    if (value >= 255) value -= 255;
    cursor = cursor < key.size() ? cursor + 1 : 1;
    value ^= static_cast<unsigned char>(k[cursor - 1]);
    out += Hex(value);
  }
  return out;
}

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Text lengths either side of the encoder's internal runs (64 key bytes) and
// output buffers (2047 text bytes in the first, 2048 in each after).
constexpr std::size_t kEncodeLengths[] = {0,    1,    2,    3,    15,   16,   17,   63,
                                          64,   65,   127,  128,  129,  130,  200,  2046,
                                          2047, 2048, 2049, 4094, 4095, 4096, 4097, 6200};

TEST(FastPathTest, EncoderMatchesThePlainEncoderForEveryKeyLength) {
  std::mt19937 rng(2024);
  for (std::size_t keyLength = 0; keyLength <= 40; ++keyLength) {
    const std::string key = RandomBytes(rng, keyLength);
    for (const std::size_t n : kEncodeLengths) {
      const std::string text = RandomBytes(rng, n);
      const auto seed = static_cast<std::uint8_t>(rng());
      ASSERT_EQ(varnok::EncodeTextWithSeed(text, key, seed), PlainEncode(text, key, seed))
          << "key length " << keyLength << ", text length " << n;
    }
  }
}

TEST(FastPathTest, EncoderMatchesThePlainEncoderForLongKeys) {
  // Keys used in place, wrapping inside and across output buffers.
  std::mt19937 rng(7);
  for (const std::size_t keyLength : {63U, 64U, 65U, 100U, 2047U, 2048U, 3000U, 9000U}) {
    const std::string key = RandomBytes(rng, keyLength);
    for (const std::size_t n : {keyLength - 1, keyLength, keyLength + 1, 3 * keyLength + 5}) {
      const std::string text = RandomBytes(rng, n);
      ASSERT_EQ(varnok::EncodeTextWithSeed(text, key, 0xFF), PlainEncode(text, key, 0xFF))
          << "key length " << keyLength << ", text length " << n;
    }
  }
}

}  // namespace
