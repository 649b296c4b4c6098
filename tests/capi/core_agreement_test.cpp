// The C ABI agrees with the C++ core on the series of random cases that the
// DLL is checked on: the same decoding or the same seed pair, and an
// encoding that is the core's under the seed it drew.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../library/differential_cases.hpp"
#include "varnok/capi.h"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

TEST(CapiAgreement, EveryDifferentialCase) {
  std::string out;
  for (std::uint64_t i = 0; i < kDifferentialCases; ++i) {
    const DifferentialCase c = MakeCase(i);
    SCOPED_TRACE(i);

    std::size_t length = 0;
    ASSERT_EQ(varnok_encoded_length(c.text.size(), &length), VARNOK_OK);
    out.assign(length, '\0');
    ASSERT_EQ(varnok_encode(c.text.data(), c.text.size(), c.key.data(), c.key.size(), out.data(),
                            out.size(), &length),
              VARNOK_OK);
    ASSERT_EQ(out, EncodeTextWithSeed(c.text, c.key, varnok::reference::SeedOf(out)));

    out.assign(DecodedLength(c.cipherText.size()), '\0');
    varnok_seed_pair pair{};
    const varnok_status status =
        varnok_decode(c.cipherText.data(), c.cipherText.size(), c.key.data(), c.key.size(),
                      out.data(), out.size(), &length, &pair);
    try {
      const std::string expected = DecodeText(c.cipherText, c.key);
      ASSERT_EQ(status, VARNOK_OK);
      ASSERT_EQ(out, expected);
    } catch (const EConvertError& e) {
      ASSERT_EQ(status, VARNOK_UNREADABLE_SEED_PAIR);
      ASSERT_EQ(std::string_view(pair.bytes, pair.length), e.SeedPair());
      std::array<char, VARNOK_SEED_PAIR_MESSAGE_SIZE> message{};
      ASSERT_EQ(varnok_seed_pair_message(&pair, message.data(), message.size(), &length),
                VARNOK_OK);
      ASSERT_EQ(std::string_view(message.data(), length), std::string_view(e.what(), length));
    }
  }
}

}  // namespace
}  // namespace varnok::test
