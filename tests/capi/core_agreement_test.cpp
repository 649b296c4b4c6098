// The C ABI agrees with the C++ core on the series of random cases that the
// DLL is checked on: the same decoding or the same seed pair, and an
// encoding that is the core's under the seed it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "varnok/capi.h"
#include "varnok/cipher.hpp"
#include "varnok/differential_cases.hpp"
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

// The streaming decoder and encoder, the input cut into pieces of sizes that
// vary from case to case.
TEST(CapiAgreement, EveryDifferentialCaseInPieces) {
  std::string out;
  for (std::uint64_t i = 0; i < kDifferentialCases; i += 7) {
    const DifferentialCase c = MakeCase(i);
    SCOPED_TRACE(i);
    const std::size_t piece = 1 + i % 37;

    varnok_decoder* decoder = nullptr;
    ASSERT_EQ(varnok_decoder_new(c.key.data(), c.key.size(), &decoder), VARNOK_OK);
    ASSERT_EQ(varnok_decoder_start(decoder), VARNOK_OK);
    out.assign(c.cipherText.size() + 2, '\0');
    std::size_t written = 0;
    std::size_t n = 0;
    varnok_seed_pair pair{};
    varnok_status status = VARNOK_OK;
    for (std::size_t at = 0; status == VARNOK_OK && at < c.cipherText.size(); at += piece) {
      const std::size_t count = std::min(piece, c.cipherText.size() - at);
      status = varnok_decoder_update(decoder, c.cipherText.data() + at, count, out.data() + written,
                                     out.size() - written, &n, &pair);
      written += n;
    }
    if (status == VARNOK_OK) {
      status =
          varnok_decoder_finish(decoder, out.data() + written, out.size() - written, &n, &pair);
      written += n;
    }
    varnok_decoder_free(decoder);
    try {
      const std::string expected = DecodeText(c.cipherText, c.key);
      ASSERT_EQ(status, VARNOK_OK);
      ASSERT_EQ(out.substr(0, written), expected);
    } catch (const EConvertError& e) {
      ASSERT_EQ(status, VARNOK_UNREADABLE_SEED_PAIR);
      ASSERT_EQ(std::string_view(pair.bytes, pair.length), e.SeedPair());
    }

    varnok_encoder* encoder = nullptr;
    ASSERT_EQ(varnok_encoder_new(c.key.data(), c.key.size(), &encoder), VARNOK_OK);
    out.assign(2 + 2 * c.text.size(), '\0');
    ASSERT_EQ(varnok_encoder_start(encoder, out.data(), out.size(), &n), VARNOK_OK);
    written = n;
    for (std::size_t at = 0; at < c.text.size(); at += piece) {
      const std::size_t count = std::min(piece, c.text.size() - at);
      ASSERT_EQ(varnok_encoder_update(encoder, c.text.data() + at, count, out.data() + written,
                                      out.size() - written, &n),
                VARNOK_OK);
      written += n;
    }
    varnok_encoder_free(encoder);
    ASSERT_EQ(written, out.size());
    ASSERT_EQ(out, EncodeTextWithSeed(c.text, c.key, varnok::reference::SeedOf(out)));
  }
}

}  // namespace
}  // namespace varnok::test
