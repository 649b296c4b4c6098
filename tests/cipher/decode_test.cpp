#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace std::string_literals;
using varnok::DecodeText;
using varnok::EncodeTextWithSeed;

TEST(DecodeTest, KnownAnswers) {
  EXPECT_EQ(DecodeText("00100317", ""), "abc");
  EXPECT_EQ(DecodeText("5AD152DD38C29AC924F01118085A", "secret"), "Hello, world!");
  // Lowercase digits read exactly as uppercase ones.
  EXPECT_EQ(DecodeText("5ad152dd38c29ac924f01118085a", "secret"), "Hello, world!");
  EXPECT_EQ(DecodeText("5aD152dD38C29ac924F01118085A", "secret"), "Hello, world!");
}

TEST(DecodeTest, UnreadableSeedPairFailsWithTheConversionMessage) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "'$' is not a valid integer value"},
      {"ZZ12", "'$ZZ' is not a valid integer value"},
      {"G", "'$G' is not a valid integer value"},
      {"0G10", "'$0G' is not a valid integer value"},
      {" 1", "'$ 1' is not a valid integer value"},
      {"-1", "'$-1' is not a valid integer value"},
      {"x1", "'$x1' is not a valid integer value"},
      {"\x80\x41", "'$\x80\x41' is not a valid integer value"},
      {"\0A"s, "'$\0A' is not a valid integer value"s},
  };
  for (const auto& [cipher, message] : cases) {
    try {
      (void)DecodeText(cipher, "key");
      ADD_FAILURE() << "no error for '" << cipher << "'";
    } catch (const varnok::EConvertError& e) {
      // what() ends at a zero byte; the pair itself is kept whole.
      EXPECT_EQ(std::string(e.what()), message.substr(0, message.find('\0')));
      EXPECT_EQ(e.SeedPair(), cipher.substr(0, 2));
      EXPECT_EQ(std::string(varnok::EConvertError::kHead) + std::string(e.SeedPair()) +
                    std::string(varnok::EConvertError::kTail),
                message);
    }
  }
}

TEST(DecodeTest, OutputLengthFollowsTheCipherTextLength) {
  // {cipher text, bytes out}: a lone seed pair is the empty text; three
  // characters hold a one-digit pair; an odd last character is never read.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"7", 0},     {"7F", 0},     {"7F1", 1},     {"7F12", 1},
      {"7F123", 1}, {"7F1234", 2}, {"7F12345", 2}, {"7F123456", 3},
  };
  for (const auto& [cipher, bytes] : cases) {
    EXPECT_EQ(DecodeText(cipher, "key").size(), bytes) << cipher;
  }
  EXPECT_EQ(DecodeText("7F1", "key"), DecodeText("7F01", "key"));
  EXPECT_EQ(DecodeText("7F12345", "key"), DecodeText("7F1234Z", "key"));
  // A one-digit seed pair is read as that digit.
  EXPECT_EQ(DecodeText("A", "key"), "");
  EXPECT_EQ(DecodeText("A\0"s + "10", "key"), DecodeText("0A10", "key"));
}

TEST(DecodeTest, UnreadableValuePairRepeatsThePreviousValue) {
  const std::string cipher = EncodeTextWithSeed("abcdef", "key", 0x33);
  const std::string first = cipher.substr(2, 2);
  for (const std::string& bad :
       {"ZZ"s, "G0"s, "0G"s, " 1"s, "+1"s, "x1"s, "\x80\x41"s, "\0\x31"s}) {
    // Middle pair unreadable: same as if it had repeated the pair before it.
    std::string broken = cipher;
    broken.replace(4, 2, bad);
    std::string repeated = cipher;
    repeated.replace(4, 2, first);
    EXPECT_EQ(DecodeText(broken, "key"), DecodeText(repeated, "key")) << bad;
    // First pair unreadable: the value is 0.
    broken = cipher;
    broken.replace(2, 2, bad);
    repeated = cipher;
    repeated.replace(2, 2, "00");
    EXPECT_EQ(DecodeText(broken, "key"), DecodeText(repeated, "key")) << bad;
    EXPECT_EQ(DecodeText(broken, "key").substr(1), "bcdef");
  }
  // A zero byte after a digit ends the pair there.
  std::string shortPair = cipher;
  shortPair.replace(4, 2, "5\0"s);
  std::string padded = cipher;
  padded.replace(4, 2, "05");
  EXPECT_EQ(DecodeText(shortPair, "key"), DecodeText(padded, "key"));
}

TEST(DecodeTest, TextBytes0And255AfterEverySeed) {
  // 0 and 255 share cipher values; the decoder reads both as 255, also where
  // the previous cipher value is 255 (a seed of FF here).
  for (int seed = 0; seed < 256; ++seed) {
    const auto s = static_cast<std::uint8_t>(seed);
    EXPECT_EQ(DecodeText(EncodeTextWithSeed("\xFF", "k", s), "k"), "\xFF") << seed;
    EXPECT_EQ(DecodeText(EncodeTextWithSeed("\0"s, "k", s), "k"), "\xFF") << seed;
  }
}

TEST(DecodeTest, NeverFailsAfterAValidSeedAndNeverYieldsZeroBytes) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  const std::string hexish = "0123456789ABCDEFabcdefGZ \0-"s;
  std::uniform_int_distribution<std::size_t> pick(0, hexish.size() - 1);
  for (int i = 0; i < 2000; ++i) {
    std::string cipher = "C3";
    const int n = length(rng);
    for (int j = 0; j < n; ++j)
      cipher += (j % 3 == 0) ? static_cast<char>(byte(rng)) : hexish[pick(rng)];
    std::string key;
    for (int j = length(rng) % 5; j > 0; --j) key += static_cast<char>(byte(rng));
    const std::string text = DecodeText(cipher, key);
    EXPECT_EQ(text.find('\0'), std::string::npos);
  }
}

}  // namespace
