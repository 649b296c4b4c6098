/*
 * Encodes texts and decodes them again, checking that the text comes back under the same key. Some
 * tests fix the seed so that a failure can be repeated; others let the encoder draw it. The buffer
 * forms are then held to the string forms, with the drawn seed read back from the cipher text, and
 * to their rules on buffer sizes and errors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::DecodeText;
using varnok::EncodeText;
using varnok::EncodeTextWithSeed;

using varnok::reference::AsDecoded;

// Position p holds byte (seed + p) mod 256, so over the 256 seeds each position sees each value.
// These texts contain a zero byte, so the result is compared with AsDecoded of the text.
TEST(RoundTripTest, EveryByteAtEveryPositionEverySeedAndKeyLength) {
  std::string text;
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  std::string key;
  for (int n = 0; n <= 40; ++n) {
    for (int seed = 0; seed < 256; ++seed) {
      // Rotating the text puts every byte value after every other one.
      std::string rotated = text.substr(static_cast<std::size_t>(seed)) +
                            text.substr(0, static_cast<std::size_t>(seed));
      const std::string cipher = EncodeTextWithSeed(rotated, key, static_cast<std::uint8_t>(seed));
      ASSERT_EQ(DecodeText(cipher, key), AsDecoded(rotated))
          << "key length " << n << " seed " << seed;
    }
    // Growing the key after the seed loop gives pass n a key of n bytes, starting with the empty
    // one. The cast keeps the low byte: n = 7 gives 270, stored as 14.
    key += static_cast<char>(n * 37 + 11);  // zero bytes and high bytes among them
  }
}

TEST(RoundTripTest, EmptyTextSurvives) {
  for (int seed = 0; seed < 256; ++seed) {
    EXPECT_EQ(DecodeText(EncodeTextWithSeed("", "k", static_cast<std::uint8_t>(seed)), "k"), "");
  }
  EXPECT_EQ(DecodeText(EncodeText("", ""), ""), "");
}

TEST(RoundTripTest, RandomTextsAndKeysThroughTheDrawnSeed) {
  std::mt19937 rng(2026);
  // Texts draw from 1 to 255, without zero bytes, so they can be compared directly; keys subtract
  // 1 and may contain zeros.
  std::uniform_int_distribution<int> byte(1, 255);
  for (int i = 0; i < 500; ++i) {
    std::string text(static_cast<std::size_t>(rng() % 300), '\0');
    for (char& c : text) c = static_cast<char>(byte(rng));
    std::string key(static_cast<std::size_t>(rng() % 20), '\0');
    for (char& c : key) c = static_cast<char>(byte(rng) - 1);
    EXPECT_EQ(DecodeText(EncodeText(text, key), key), text);
  }
}

// Decoding with another key returns text rather than throwing, so a caller gets no sign that the
// key was wrong.
TEST(RoundTripTest, WrongKeyGivesOtherText) {
  const std::string cipher = EncodeTextWithSeed("attack at dawn", "right", 9);
  EXPECT_NE(DecodeText(cipher, "wrong"), "attack at dawn");
}

TEST(IntoBufferTest, GivesWhatTheStringFormsGive) {
  std::mt19937 rng(7);
  for (std::size_t length = 0; length <= 300; ++length) {
    std::string text(length, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    // Lengths divisible by 3 or 7 use the empty key; others use the text's own first bytes, so
    // length 10 takes 3.
    const std::string key = length % 3 == 0 ? "" : text.substr(0, length % 7);
    std::string cipher(varnok::EncodedLength(length), '?');
    varnok::EncodeTextInto(text, key, cipher);
    // Same seed, same cipher text as the string form.
    const auto seed = varnok::reference::SeedOf(cipher);
    ASSERT_EQ(cipher, EncodeTextWithSeed(text, key, seed)) << length;
    // Every cipher length, odd ones included, decodes as DecodeText does.
    for (const std::string& c : {cipher, cipher.substr(0, cipher.size() - 1)}) {
      std::string out(varnok::DecodedLength(c.size()), '?');
      varnok::DecodeTextInto(c, key, out);
      ASSERT_EQ(out, DecodeText(c, key)) << c.size();
    }
  }
}

TEST(IntoBufferTest, RefusesWrongSizesAndLeavesTheBufferOnError) {
  // Three bytes are too few for "ab", which needs 6, and one too many for "00AABB", which gives 2:
  // the decoder refuses a larger buffer too.
  std::string small(3, '?');
  EXPECT_THROW(varnok::EncodeTextInto("ab", "k", small), std::invalid_argument);
  EXPECT_THROW(varnok::DecodeTextInto("00AABB", "k", small), std::invalid_argument);
  // The size is right here, so the error comes from the seed pair.
  std::string two(2, '?');
  EXPECT_THROW(varnok::DecodeTextInto("ZZAABB", "k", two), varnok::EConvertError);
  EXPECT_EQ(two, "??");
  // Lengths: a lone seed pair is empty, three characters give one byte.
  for (const auto& [length, bytes] : std::vector<std::pair<std::size_t, std::size_t>>{
           {0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}, {1001, 499}}) {
    // From four characters on, the result is length / 2 - 1, rounded down: 1001 gives 499.
    EXPECT_EQ(varnok::DecodedLength(length), bytes) << length;
  }
}

}  // namespace
