// Hostile and odd strings at the DLL boundary: whatever a host passes, the
// exports give what the core gives for the bytes the length fields define,
// or the documented error, and leave the counts as they were.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core_agreement.hpp"
#include "host_support.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

class BoundaryInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(locale_.ok());
    ASSERT_TRUE(EveryByteHasItsOwnCharacter());
  }

 private:
  ThreadLocale locale_{kEnglishUs};
};

TEST_F(BoundaryInputs, NegativeLengthsAreEmptyInEveryRole) {
  const std::string cipher = EncodeTextWithSeed("text", "key", 0x3C);
  for (const std::int32_t length : {-1, -2, -256, -0x40000000, INT_MIN + 1, INT_MIN}) {
    SCOPED_TRACE(length);
    // Real bytes behind the field, which must not be read.
    const HostString negative(cipher, 2, length);
    const HostString text("text"), key("key"), goodCipher(cipher);
    EXPECT_TRUE(EncodesAsTheCore({negative, ""}, {key, "key"}));
    EXPECT_TRUE(EncodesAsTheCore({text, "text"}, {negative, ""}));
    EXPECT_TRUE(EncodesAsTheCore({negative, ""}, {negative, ""}));
    EXPECT_TRUE(DecodesAsTheCore({negative, ""}, {key, "key"}));  // the '$' error
    EXPECT_TRUE(DecodesAsTheCore({goodCipher, cipher}, {negative, ""}));
    EXPECT_EQ(negative.Count(), 2);
  }
}

TEST_F(BoundaryInputs, ALengthWhoseCipherTextLengthWrapsIsOutOfMemory) {
  // 2 + 2 * INT_MAX is 2^32, 0 in 32 bits: unchecked, it would allocate
  // nothing and write past it; one less is the longest that does not wrap.
  // Both are refused before a byte is read.
  for (const std::int32_t length : {INT_MAX, INT_MAX - 1}) {
    SCOPED_TRACE(length);
    const HostString text("abc", 1, length), key("key", 1);
    const UniqueBstr held(SysAllocString(L"held"));
    const Outcome out = Call(TheDll().varnokJmpt, held.get(), text.get(), key.get());
    EXPECT_TRUE(IsVarnokError(out, VARNOK_ERROR_OUT_OF_MEMORY, "Out of memory"));
    EXPECT_EQ(out.slot, held.get());
    EXPECT_EQ(text.Count(), 1);
    EXPECT_EQ(key.Count(), 1);
  }
}

// A string that is both text and key is held once; near the maximum count
// the second hold is refused and only the first is given back.
TEST_F(BoundaryInputs, OneStringAsTextAndKeyNearTheMaximumCount) {
  const std::string bytes = EncodeTextWithSeed("both", "both", 0xFF);
  for (const std::int32_t count : {0, INT_MAX - 1, INT_MAX}) {
    SCOPED_TRACE(count);
    const HostString both(bytes, count);
    const HostString bad("Q0", count);
    EXPECT_TRUE(EncodesAsTheCore({both, bytes}, {both, bytes}));
    EXPECT_TRUE(DecodesAsTheCore({both, bytes}, {both, bytes}));
    EXPECT_TRUE(DecodesAsTheCore({bad, "Q0"}, {bad, "Q0"}));
    EXPECT_EQ(both.Count(), count);
    EXPECT_EQ(bad.Count(), count);
  }
}

// Byte i of a text or key of length n, in a case with the other length m:
// over all cases every byte value appears at every position.
std::string Bytes(std::size_t n, std::size_t m, unsigned step) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * step + n * 13 + m * 7);
  return s;
}

TEST_F(BoundaryInputs, EveryTextLengthWithEveryKeyLengthUpTo300) {
  constexpr std::size_t kLongest = 300;
  int failures = 0;
  for (std::size_t n = 0; n <= kLongest && failures < 10; ++n) {
    for (std::size_t k = 0; k <= kLongest && failures < 10; ++k) {
      const std::string text = Bytes(n, k, 167);
      const std::string key = Bytes(k, n, 89);
      const ::testing::AssertionResult encoded = EncodesAsTheCore(text, key);
      // The decoder on a real cipher text of this text, with the same key.
      const std::string cipher = EncodeTextWithSeed(text, key, static_cast<std::uint8_t>(n + k));
      const ::testing::AssertionResult decoded = DecodesAsTheCore(cipher, key);
      if (!encoded || !decoded) ++failures;
      EXPECT_TRUE(encoded) << "text " << n << " bytes, key " << k;
      EXPECT_TRUE(decoded) << "text " << n << " bytes, key " << k;
    }
  }
}

TEST_F(BoundaryInputs, EveryNonHexByteAtEveryPosition) {
  const std::string text = Bytes(20, 0, 41);
  const std::string even = EncodeTextWithSeed(text, "key", 0xA5);
  // An odd one too: its last character is never read, whatever it is.
  const std::string odd = even + "7";
  constexpr std::string_view kHex = "0123456789ABCDEFabcdef";
  int failures = 0;
  for (const std::string& base : {even, odd}) {
    for (std::size_t at = 0; at < base.size() && failures < 10; ++at) {
      for (int b = 0; b < 256 && failures < 10; ++b) {
        const char c = static_cast<char>(b);
        if (kHex.find(c) != std::string_view::npos) continue;
        std::string damaged = base;
        damaged[at] = c;
        const ::testing::AssertionResult same = DecodesAsTheCore(damaged, "key");
        if (!same) ++failures;
        EXPECT_TRUE(same) << "byte " << b << " at " << at << " of " << base.size();
      }
    }
  }
}

}  // namespace
}  // namespace varnok::test
