// The C ABI agrees with the C++ core on the series of random cases that the
// DLL is checked on: the same decoding or the same seed pair, and an
// encoding that is the core's under the seed it drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "varnok/capi.h"
#include "varnok/cipher.hpp"
#include "varnok/differential_cases.hpp"
#include "varnok/item_runners.hpp"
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

// Check, strict decoding and rekeying agree with the core on every case:
// the same findings, the same strict verdict whole and in pieces, and a
// new cipher text that decodes under the new key to the core's text.
TEST(CapiAgreement, CheckStrictAndRekeyOnEveryDifferentialCase) {
  std::string out;
  std::string back;
  for (std::uint64_t i = 0; i < kDifferentialCases; ++i) {
    const DifferentialCase c = MakeCase(i);
    SCOPED_TRACE(i);
    const CanonicalFindings core = CheckCanonical(c.cipherText);

    varnok_findings found{};
    ASSERT_EQ(varnok_check(c.cipherText.data(), c.cipherText.size(), &found), VARNOK_OK);
    ASSERT_EQ(found.length, core.length);
    ASSERT_EQ(found.canonical != 0, core.Canonical());
    ASSERT_EQ(found.unreadable_seed != 0, core.unreadableSeed);
    ASSERT_EQ(found.odd_length != 0, core.OddLength());
    ASSERT_EQ(found.lowercase != 0, core.lowercase);
    ASSERT_EQ(found.not_hex_pairs, core.notHexPairs);
    ASSERT_EQ(found.first_not_hex_pair_at, core.firstNotHexPairAt);
    ASSERT_EQ(found.zero_bytes, core.zeroBytes);
    ASSERT_EQ(found.first_zero_byte_at, core.firstZeroByteAt);
    std::array<char, VARNOK_FINDINGS_TEXT_SIZE> words{};
    std::size_t length = 0;
    ASSERT_EQ(varnok_findings_text(&found, words.data(), words.size(), &length), VARNOK_OK);
    ASSERT_EQ(std::string_view(words.data(), length), DescribeFindings(core));

    // Strict whole: the seed error first, then the findings, then the text.
    const bool seedError = core.unreadableSeed;
    out.assign(DecodedLength(c.cipherText.size()), '\0');
    varnok_seed_pair pair{};
    varnok_findings strict{};
    const varnok_status status =
        varnok_decode_strict(c.cipherText.data(), c.cipherText.size(), c.key.data(), c.key.size(),
                             out.data(), out.size(), &length, &pair, &strict);
    if (seedError) {
      ASSERT_EQ(status, VARNOK_UNREADABLE_SEED_PAIR);
    } else if (!core.Canonical()) {
      ASSERT_EQ(status, VARNOK_NOT_CANONICAL);
      // The whole item's findings (the struct has no padding).
      ASSERT_EQ(std::memcmp(&strict, &found, sizeof found), 0);
    } else {
      ASSERT_EQ(status, VARNOK_OK);
      ASSERT_EQ(out, DecodeText(c.cipherText, c.key));
    }

    // Strict in pieces: the same verdict and findings.
    const std::size_t piece = 2 + i % 29;
    varnok_decoder* decoder = nullptr;
    ASSERT_EQ(varnok_decoder_new_strict(c.key.data(), c.key.size(), &decoder), VARNOK_OK);
    ASSERT_EQ(varnok_decoder_start(decoder), VARNOK_OK);
    out.assign(c.cipherText.size() + 2, '\0');
    std::size_t written = 0;
    varnok_status inPieces = VARNOK_OK;
    for (std::size_t at = 0; inPieces == VARNOK_OK && at < c.cipherText.size(); at += piece) {
      const std::size_t count = std::min(piece, c.cipherText.size() - at);
      inPieces = varnok_decoder_update(decoder, c.cipherText.data() + at, count,
                                       out.data() + written, out.size() - written, &length, &pair);
      written += length;
    }
    if (inPieces == VARNOK_OK) {
      inPieces = varnok_decoder_finish(decoder, out.data() + written, out.size() - written, &length,
                                       &pair);
      written += length;
    }
    varnok_findings inPiecesFound{};
    ASSERT_EQ(varnok_decoder_findings(decoder, &inPiecesFound), VARNOK_OK);
    varnok_decoder_free(decoder);
    ASSERT_EQ(inPieces, status);
    if (status == VARNOK_NOT_CANONICAL) {
      ASSERT_EQ(std::memcmp(&inPiecesFound, &found, sizeof found), 0);
    }
    if (status == VARNOK_OK) {
      ASSERT_EQ(out.substr(0, written), DecodeText(c.cipherText, c.key));
    }

    // Rekey whole, to a key of its own.
    const std::string newKey = c.key + "!";
    out.assign(RekeyedLength(c.cipherText.size()), '\0');
    const varnok_status rekeyed =
        varnok_rekey(c.cipherText.data(), c.cipherText.size(), c.key.data(), c.key.size(),
                     newKey.data(), newKey.size(), out.data(), out.size(), &length, &pair);
    if (core.unreadableSeed) {
      ASSERT_EQ(rekeyed, VARNOK_UNREADABLE_SEED_PAIR);
      ASSERT_EQ(std::string_view(pair.bytes, pair.length), c.cipherText.substr(0, 2));
      continue;
    }
    ASSERT_EQ(rekeyed, VARNOK_OK);
    ASSERT_EQ(length, out.size());
    ASSERT_TRUE(CheckCanonical(out).Canonical());
    ASSERT_EQ(DecodeText(out, newKey), DecodeText(c.cipherText, c.key));
  }
}

}  // namespace
}  // namespace varnok::test
