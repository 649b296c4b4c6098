#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "known_answers.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace std::string_literals;
using varnok::EncodeText;
using varnok::EncodeTextWithSeed;

TEST(EncodeTest, KnownAnswers) {
  // A vector of the empty key holds with its letter as the key in every
  // build, and with the empty key where the fallback key starts with it.
  const char fallback = varnok::FallbackKey().front();
  bool sawFallback = false;
  for (const auto& v : varnok::testing::AllKnownAnswers()) {
    if (!v.encodes) continue;
    if (v.fallback != '\0') {
      EXPECT_EQ(EncodeTextWithSeed(v.text, std::string(1, v.fallback), v.seed), v.cipher)
          << v.name << " with the key '" << v.fallback << "'";
      if (v.fallback != fallback) continue;
      sawFallback = true;
    }
    EXPECT_EQ(EncodeTextWithSeed(v.text, v.key, v.seed), v.cipher) << v.name;
  }
  EXPECT_TRUE(sawFallback) << "no vector of the empty key for the fallback key '"
                           << varnok::FallbackKey() << "'";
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
