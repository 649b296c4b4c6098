#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "known_answers.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace std::string_literals;
using varnok::DecodeText;
using varnok::EncodeTextWithSeed;

TEST(DecodeTest, KnownAnswers) {
  // A vector of the empty key holds with its letter as the key in every
  // build, and with the empty key where the fallback key starts with it.
  const char fallback = varnok::FallbackKey().front();
  bool sawFallback = false;
  for (const auto& v : varnok::testing::AllKnownAnswers()) {
    if (!v.decodes) continue;
    if (v.fallback != '\0') {
      EXPECT_EQ(DecodeText(v.cipher, std::string(1, v.fallback)), v.text)
          << v.name << " with the key '" << v.fallback << "'";
      if (v.fallback != fallback) continue;
      sawFallback = true;
    }
    EXPECT_EQ(DecodeText(v.cipher, v.key), v.text) << v.name;
  }
  EXPECT_TRUE(sawFallback) << "no vector of the empty key for the fallback key '"
                           << varnok::FallbackKey() << "'";
}

TEST(DecodeTest, TwoSpacesAreAnUnreadablePair) {
  // Worked by hand, key "key" (6B 65 79), as the lenient vectors of the
  // known answers are. Two spaces, first pair: value 0. t = 6B; 6B + FF - 7F
  // = EB. 42: t = 65 xor 42 = 27; 27 > 0, so 27 ("'").
  EXPECT_EQ(DecodeText("7F  42", "key"), "\xEB'");
}

TEST(DecodeTest, UnreadableSeedPairFailsWithTheConversionMessage) {
  // {cipher text, the exact message, what() with the pair escaped}
  const std::vector<std::array<std::string, 3>> cases = {
      {"", "'$' is not a valid integer value", "'$' is not a valid integer value"},
      {"ZZ12", "'$ZZ' is not a valid integer value", "'$ZZ' is not a valid integer value"},
      {"G", "'$G' is not a valid integer value", "'$G' is not a valid integer value"},
      {"0G10", "'$0G' is not a valid integer value", "'$0G' is not a valid integer value"},
      {" 1", "'$ 1' is not a valid integer value", "'$ 1' is not a valid integer value"},
      {"-1", "'$-1' is not a valid integer value", "'$-1' is not a valid integer value"},
      {"x1", "'$x1' is not a valid integer value", "'$x1' is not a valid integer value"},
      {"\x80\x41", "'$\x80\x41' is not a valid integer value",
       "'$\\x80A' is not a valid integer value"},
      {"\0A"s, "'$\0A' is not a valid integer value"s, "'$\\x00A' is not a valid integer value"},
      {"\x1B[31m", "'$\x1B[' is not a valid integer value",
       "'$\\x1B[' is not a valid integer value"},
      {"\\\n", "'$\\\n' is not a valid integer value", R"('$\\\x0A' is not a valid integer value)"},
  };
  for (const auto& [cipher, exact, escaped] : cases) {
    try {
      (void)DecodeText(cipher, "key");
      ADD_FAILURE() << "no error for '" << cipher << "'";
    } catch (const varnok::EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), escaped);
      EXPECT_EQ(e.SeedPair(), cipher.substr(0, 2));
      EXPECT_EQ(std::string(varnok::EConvertError::kHead) + std::string(e.SeedPair()) +
                    std::string(varnok::EConvertError::kTail),
                exact);
      EXPECT_EQ(varnok::SeedPairMessage(e.SeedPair(), varnok::MessageForm::kExact), exact);
      EXPECT_EQ(varnok::SeedPairMessage(e.SeedPair(), varnok::MessageForm::kEscaped), escaped);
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
  // A one-digit seed pair, a digit before the end or before a zero byte, is
  // read as that digit. Alone it is the empty text. Before a pair, key "key":
  // seed 0A, pair 10, key byte 'k' 6B: 6B xor 10 = 7B, 7B - 0A = 71, "q". Read
  // as A0 the byte would be 7B + FF - A0 = DA.
  EXPECT_EQ(DecodeText("A", "key"), "");
  EXPECT_EQ(DecodeText("A\0"s + "10", "key"), "q");
}

TEST(DecodeTest, UnreadableValuePairRepeatsThePreviousValue) {
  // A pair that is not hexadecimal takes the value before it (0 for the
  // first pair). Each byte depends on its own pair and the one before, so
  // the bad pair changes its own byte and the next one and nothing else.
  const std::string text = "abcdef";
  for (const int seed : {0x00, 0x01, 0x33, 0x7F, 0xA5, 0xFE, 0xFF}) {
    const std::string cipher = EncodeTextWithSeed(text, "key", static_cast<std::uint8_t>(seed));
    for (const std::string& bad :
         {"ZZ"s, "G0"s, "0G"s, " 1"s, "+1"s, "x1"s, "\x80\x41"s, "\0\x31"s}) {
      for (std::size_t at = 0; at < text.size(); ++at) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << ", pair " << at << " '" << bad << "'");
        std::string broken = cipher;
        broken.replace(2 + 2 * at, 2, bad);
        std::string repeated = cipher;
        repeated.replace(2 + 2 * at, 2, at == 0 ? "00"s : cipher.substr(2 * at, 2));
        const std::string decoded = DecodeText(broken, "key");
        EXPECT_EQ(decoded, DecodeText(repeated, "key"));
        ASSERT_EQ(decoded.size(), text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
          if (i != at && i != at + 1) {
            EXPECT_EQ(decoded[i], text[i]) << "byte " << i;
          }
        }
      }
    }
  }
  // A zero byte after a digit ends the pair there.
  const std::string cipher = EncodeTextWithSeed(text, "key", 0x33);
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
