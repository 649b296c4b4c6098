// Both exports agree with the core, byte for byte, on every byte value and
// many key lengths, and on the decoder's lenient reading.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "host_support.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

std::string EveryByte() {
  std::string text;
  for (int b = 0; b < 256; ++b) text.push_back(static_cast<char>(b));
  return text;
}

std::string KeyOfLength(std::size_t n) {
  std::string key;
  for (std::size_t i = 0; i < n; ++i) key.push_back(static_cast<char>(0x9D * (i + 1) + 7));
  return key;
}

TEST(RoundTrip, EveryByteValueWithManyKeyLengths) {
  const std::string bytes = EveryByte();
  // Each byte value at every position of the key cycle, for these lengths.
  for (const std::size_t keyLength : {0, 1, 2, 3, 7, 9, 16, 31, 64, 255, 256, 300}) {
    SCOPED_TRACE(keyLength);
    const std::string keyBytes = KeyOfLength(keyLength);
    const HostString text(bytes), key(keyBytes);

    const std::string cipher = Narrow(Wide(Encode(text.get(), key.get()).get()));
    ASSERT_EQ(cipher.size(), 2 + 2 * bytes.size());
    const auto seed = varnok::reference::SeedOf(cipher);
    EXPECT_EQ(cipher, EncodeTextWithSeed(bytes, keyBytes, seed));

    const HostString cipherString(cipher);
    const UniqueBstr decoded = Decode(cipherString.get(), key.get());
    EXPECT_EQ(Wide(decoded.get()), Widen(DecodeText(cipher, keyBytes)));
  }
}

TEST(RoundTrip, TextsOfEveryLengthUpToAFewCycles) {
  const HostString key("short");
  for (std::size_t n = 0; n <= 40; ++n) {
    const std::string bytes(n, static_cast<char>('a' + n % 26));
    const HostString text(bytes);
    const std::string cipher = Narrow(Wide(Encode(text.get(), key.get()).get()));
    const HostString cipherString(cipher);
    EXPECT_EQ(Wide(Decode(cipherString.get(), key.get()).get()), Widen(bytes)) << n;
  }
}

// Short results are built on the stack and long ones on the heap: texts
// and cipher texts on both sides of that limit, odd lengths included.
TEST(RoundTrip, AcrossTheShortResultLimit) {
  const std::string keyBytes = KeyOfLength(5);
  const HostString key(keyBytes);
  for (const std::size_t n : {254, 255, 256, 257, 510, 511, 512, 513, 514}) {
    SCOPED_TRACE(n);
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    const HostString text(bytes);
    const std::string cipher = Narrow(Wide(Encode(text.get(), key.get()).get()));
    const auto seed = varnok::reference::SeedOf(cipher);
    EXPECT_EQ(cipher, EncodeTextWithSeed(bytes, keyBytes, seed));
    for (const std::string& c : {cipher, cipher + "7"}) {
      const HostString cipherString(c);
      EXPECT_EQ(Wide(Decode(cipherString.get(), key.get()).get()), Widen(DecodeText(c, keyBytes)));
    }
  }
}

// Lenient reading: the export gives what the core gives, errors included.
TEST(RoundTrip, DecoderReadingAgreesWithTheCore) {
  const std::string_view cases[] = {"0",      "F",        "7f",       "7F41",    "7f4a",
                                    "7F4",    "7F41G",    "7F41ZZ42", "7F  42",  "ab cd ef",
                                    "0A1B2C", "ffffffff", "00000000", "7F41\x80"};
  const HostString key("key");
  for (const std::string_view c : cases) {
    SCOPED_TRACE(std::string(c));
    const HostString cipher{std::string(c)};
    EXPECT_EQ(Wide(Decode(cipher.get(), key.get()).get()), Widen(DecodeText(c, "key")));
  }
}

}  // namespace
}  // namespace varnok::test
