#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace std::string_literals;
using varnok::EncodeText;
using varnok::EncodeTextWithSeed;

struct KnownAnswer {
  std::string text;
  std::string key;
  std::uint8_t seed;
  std::string cipher;
};

TEST(EncodeTest, KnownAnswers) {
  // Worked through the chain a[k] = ((a[k-1] + b[k]) mod 255) XOR key byte.
  const std::vector<KnownAnswer> knownAnswers = {
      {"abc", "", 0x00, "00100317"},
      {"Hello, world!", "secret", 0x5A, "5AD152DD38C29AC924F01118085A"},
      {"\x00\xFF\x80"s, "K", 0xFF, "FF4B00CB"},
      {"", "", 0xFF, "FF"},
      {"", "key", 0x0A, "0A"},
      {"\x00"s, "\x00"s, 0x00, "0000"},  // zero bytes are ordinary in text and key
      // 255 + 255 is 510, and 510 mod 255 is 0: a cipher value of 255 before a
      // text byte of 255.
      {"\xFF", "k", 0xFF, "FF6B"},
      {"\x00\xFF"s, "\xFF", 0x00, "00FFFF"},
  };
  for (const auto& c : knownAnswers) {
    EXPECT_EQ(EncodeTextWithSeed(c.text, c.key, c.seed), c.cipher) << "text '" << c.text << "'";
  }
}

TEST(EncodeTest, EveryByteGivesTwoUppercaseDigitsAfterTheSeedPair) {
  std::string text;
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  for (int seed = 0; seed < 256; ++seed) {
    const std::string cipher = EncodeTextWithSeed(text, "k\x80y"s, static_cast<std::uint8_t>(seed));
    ASSERT_EQ(cipher.size(), 2 + 2 * text.size());
    EXPECT_EQ(varnok::reference::SeedOf(cipher), seed);
    EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cipher;
  }
}

TEST(EncodeTest, KeySchedule) {
  const std::string text = "a text longer than the keys used here";
  // The key cycles: a key and the same key repeated are indistinguishable.
  EXPECT_EQ(EncodeTextWithSeed(text, "abc", 7), EncodeTextWithSeed(text, "abcabcabc", 7));
  // A key longer than the text uses only its first m bytes.
  EXPECT_EQ(EncodeTextWithSeed("abc", "xyz-and-more", 7), EncodeTextWithSeed("abc", "xyz", 7));
  // A one-byte key combines every position with that byte.
  EXPECT_EQ(EncodeTextWithSeed(text, "q", 7), EncodeTextWithSeed(text, "qqqq", 7));
  // Different keys give different cipher text.
  EXPECT_NE(EncodeTextWithSeed(text, "abc", 7), EncodeTextWithSeed(text, "abd", 7));
}

TEST(EncodeTest, EmptyKeyUsesOnlyTheFirstLetterOfTheFallbackKey) {
  const std::string_view fallback = varnok::FallbackKey();
  ASSERT_EQ(fallback.size(), 9U);
  const std::string text = "the fallback key's other letters never take part";
  const std::string first(fallback.substr(0, 1));
  EXPECT_EQ(EncodeTextWithSeed(text, "", 42), EncodeTextWithSeed(text, first, 42));
  EXPECT_NE(EncodeTextWithSeed(text, "", 42), EncodeTextWithSeed(text, fallback, 42));
}

TEST(EncodeTest, DrawsAFreshSeedAtEveryCall) {
  std::set<std::string> seeds;
  for (int i = 0; i < 200; ++i) {
    const std::string cipher = EncodeText("same text", "same key");
    ASSERT_EQ(cipher.size(), 20U);
    // Equal seeds give identical cipher text: the seed is the only variation.
    EXPECT_EQ(cipher,
              EncodeTextWithSeed("same text", "same key", varnok::reference::SeedOf(cipher)));
    seeds.insert(cipher.substr(0, 2));
  }
  EXPECT_GT(seeds.size(), 10U);
}

TEST(EncodeTest, EachSeedComesFromEquallyManyGeneratorStates) {
  std::array<std::uint32_t, 256> counts{};
  std::uint32_t state = 0;
  do {
    ++counts[varnok::SeedFromState(state)];
  } while (++state != 0);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(counts[v], 1U << 24) << "seed " << v;
}

TEST(EncodeTest, ImpossibleLengthsFailAsOutOfMemory) {
  EXPECT_EQ(varnok::EncodedLength(0), 2U);
  EXPECT_EQ(varnok::EncodedLength(1000), 2002U);
  const std::size_t limit = std::string().max_size();
  EXPECT_THROW((void)varnok::EncodedLength(std::numeric_limits<std::size_t>::max() / 2),
               varnok::EOutOfMemory);
  EXPECT_THROW((void)varnok::EncodedLength(limit / 2), varnok::EOutOfMemory);
  EXPECT_STREQ(varnok::EOutOfMemory().what(), "Out of memory");
}

}  // namespace
