// Encoder, Decoder and Rekeyer against the one-shot functions: whatever the
// pieces, the result is the one-shot result for the whole input.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace std::string_literals;

// What a decode gives: the text, or the error's seed pair.
struct Outcome {
  bool failed = false;
  std::string value;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.failed ? "error at seed pair '" : "text '") << o.value << "'";
}

Outcome OneShot(std::string_view cipher, std::string_view key) {
  try {
    return {false, varnok::DecodeText(cipher, key)};
  } catch (const varnok::EConvertError& e) {
    return {true, std::string(e.SeedPair())};
  }
}

// The pieces of `s` that `cuts` (ascending positions) make.
std::vector<std::string_view> Pieces(std::string_view s, const std::vector<std::size_t>& cuts) {
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    pieces.push_back(s.substr(from, cut - from));
    from = cut;
  }
  pieces.push_back(s.substr(from));
  return pieces;
}

Outcome Chunked(varnok::Decoder& decoder, std::string_view cipher,
                const std::vector<std::size_t>& cuts) {
  Outcome got;
  decoder.Start();
  try {
    for (const std::string_view piece : Pieces(cipher, cuts)) {
      std::string out(varnok::Decoder::MaxUpdateSize(piece.size()), '?');
      out.resize(decoder.Update(piece, out));
      got.value += out;
    }
    std::string out(varnok::Decoder::kMaxFinishSize, '?');
    out.resize(decoder.Finish(out));
    got.value += out;
  } catch (const varnok::EConvertError& e) {
    // The message must be the one-shot's too, not just the pair.
    EXPECT_EQ(std::string(e.what()), std::string(varnok::EConvertError(e.SeedPair()).what()));
    return {true, std::string(e.SeedPair())};
  }
  return got;
}

std::string Encoded(varnok::Encoder& encoder, std::string_view text,
                    const std::vector<std::size_t>& cuts) {
  std::string cipher(varnok::Encoder::kSeedPairSize, '?');
  encoder.Start(cipher);
  for (const std::string_view piece : Pieces(text, cuts)) {
    std::string out(2 * piece.size(), '?');
    EXPECT_EQ(encoder.Update(piece, out), out.size());
    cipher += out;
  }
  return cipher;
}

using varnok::reference::SeedOf;

// Random cut points, a few of them at the same place (empty pieces).
std::vector<std::size_t> RandomCuts(std::mt19937& rng, std::size_t length) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = 0; at < length;) {
    at += rng() % 3 == 0 ? rng() % 4 : rng() % 300;
    cuts.push_back(std::min(at, length));
  }
  return cuts;
}

// Empty (the fallback), short, and long enough to be held on the heap.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = {"", "k", "secret",
                                                std::string(70, 'x') + "\0\xFF"s};
  return keys;
}

// Cipher texts for every rule of the lenient reading and every error.
const std::vector<std::string>& Ciphers() {
  static const std::vector<std::string> ciphers = {
      ""s,         "7"s,       "Z"s,        "7F"s,       "ZZ"s,       "\0A"s,
      "5\0"s,      "7F1"s,     "7FZ"s,      "7F12"s,     "7F123"s,    "7F1234"s,
      "7F12345"s,  "7f4a2b"s,  "7F41ZZ42"s, "7F  42"s,   "FF00"s,     "7F5\0"s,
      "7F\0\x31"s, "7F1234Z"s, "0G10"s,     "C3AABBCC"s, "C3AA\x80"s, "A\0"s + "10"};
  return ciphers;
}

TEST(StreamTest, DecoderMatchesDecodeTextAtEverySplit) {
  for (const std::string& key : Keys()) {
    varnok::Decoder decoder(key);
    for (const std::string& cipher : Ciphers()) {
      const Outcome want = OneShot(cipher, key);
      EXPECT_EQ(Chunked(decoder, cipher, {}), want);
      for (std::size_t a = 0; a <= cipher.size(); ++a) {
        for (std::size_t b = a; b <= cipher.size(); ++b) {
          ASSERT_EQ(Chunked(decoder, cipher, {a, b}), want)
              << "'" << cipher << "' cut at " << a << " and " << b;
        }
      }
    }
  }
}

TEST(StreamTest, DecoderMatchesDecodeTextOnLongTextsInRandomPieces) {
  std::mt19937 rng(77);
  const std::string noise = "0123456789ABCDEFabcdef G\0"s;
  for (const std::string& key : Keys()) {
    varnok::Decoder decoder(key);
    for (int round = 0; round < 40; ++round) {
      std::string text(rng() % 5000, '\0');
      for (char& c : text) c = static_cast<char>(rng());
      std::string cipher = varnok::EncodeText(text, key);
      // Damage some, and cut the end at an odd length now and then, so that
      // the block kernels' fallbacks and the held half pair are exercised.
      for (int d = static_cast<int>(rng() % 6); d > 0; --d) {
        cipher[2 + rng() % (cipher.size() - 2)] = noise[rng() % noise.size()];
      }
      if (rng() % 2 == 0) cipher.pop_back();
      ASSERT_EQ(Chunked(decoder, cipher, RandomCuts(rng, cipher.size())), OneShot(cipher, key));
    }
  }
}

TEST(StreamTest, EncoderMatchesEncodeTextUnderItsSeed) {
  std::mt19937 rng(5);
  for (const std::string& key : Keys()) {
    varnok::Encoder encoder(key);
    const std::string shortText = "Hello\0\xFF world"s;
    for (std::size_t a = 0; a <= shortText.size(); ++a) {
      for (std::size_t b = a; b <= shortText.size(); ++b) {
        const std::string cipher = Encoded(encoder, shortText, {a, b});
        ASSERT_EQ(cipher, varnok::EncodeTextWithSeed(shortText, key, SeedOf(cipher)));
      }
    }
    EXPECT_EQ(Encoded(encoder, "", {}).size(), 2U);
    for (int round = 0; round < 20; ++round) {
      std::string text(rng() % 20000, '\0');
      for (char& c : text) c = static_cast<char>(rng());
      const std::string cipher = Encoded(encoder, text, RandomCuts(rng, text.size()));
      ASSERT_EQ(cipher, varnok::EncodeTextWithSeed(text, key, SeedOf(cipher)));
    }
  }
}

TEST(StreamTest, ObjectsAreReusedAfterErrorsAndCopied) {
  varnok::Decoder decoder("key");
  EXPECT_TRUE(Chunked(decoder, "ZZ12", {1}).failed);
  EXPECT_TRUE(Chunked(decoder, "", {}).failed);
  const std::string cipher = varnok::EncodeText("after an error", "key");
  EXPECT_EQ(Chunked(decoder, cipher, {3}).value, "after an error");

  // A copy carries the key, and the state, on its own.
  decoder.Start();
  std::string out(8, '?');
  EXPECT_EQ(decoder.Update(std::string_view(cipher).substr(0, 7), out), 2U);
  varnok::Decoder copy = decoder;
  std::string rest(cipher.size(), '?');
  rest.resize(copy.Update(std::string_view(cipher).substr(7), rest));
  EXPECT_EQ(out.substr(0, 2) + rest, "after an error");

  const std::string longKey(100, 'q');
  varnok::Encoder encoder(longKey);
  varnok::Encoder moved = std::move(encoder);
  const std::string encoded = Encoded(moved, "moved", {2});
  EXPECT_EQ(varnok::DecodeText(encoded, longKey), "moved");
  // Moving copies: what is left behind still holds its whole key.
  // NOLINTNEXTLINE(bugprone-use-after-move): the promise under test
  EXPECT_EQ(varnok::DecodeText(Encoded(encoder, "left", {1}), longKey), "left");
}

TEST(StreamTest, UsageErrorsLeaveTheObjectAsItWas) {
  varnok::Decoder decoder("key");
  std::string out(4, '?');
  EXPECT_THROW((void)decoder.Update("7F12", out), std::logic_error);
  EXPECT_THROW((void)decoder.Finish(out), std::logic_error);
  decoder.Start();
  std::string small(1, '?');
  EXPECT_THROW((void)decoder.Update("7F1234", small), std::invalid_argument);
  EXPECT_THROW((void)decoder.Finish(std::span<char>()), std::invalid_argument);
  EXPECT_EQ(decoder.Update("7F12", out), 1U);
  EXPECT_EQ(varnok::Decoder::MaxUpdateSize(0), 0U);
  EXPECT_EQ(varnok::Decoder::MaxUpdateSize(3), 2U);

  varnok::Encoder encoder("key");
  EXPECT_THROW((void)encoder.Update("ab", out), std::logic_error);
  EXPECT_THROW(encoder.Start(small), std::invalid_argument);
  encoder.Start(out);
  EXPECT_THROW((void)encoder.Update("abc", out), std::invalid_argument);
  EXPECT_EQ(encoder.Update("ab", out), 4U);
}

}  // namespace

namespace {

// The new cipher text of a rekey, in pieces, or the error's seed pair.
Outcome Rekeyed(varnok::Rekeyer& rekeyer, std::string_view cipher,
                const std::vector<std::size_t>& cuts) {
  Outcome got;
  rekeyer.Start();
  try {
    for (const std::string_view piece : Pieces(cipher, cuts)) {
      std::string out(varnok::Rekeyer::MaxUpdateSize(piece.size()), '?');
      out.resize(rekeyer.Update(piece, out));
      got.value += out;
    }
    std::string out(varnok::Rekeyer::kMaxFinishSize, '?');
    out.resize(rekeyer.Finish(out));
    got.value += out;
  } catch (const varnok::EConvertError& e) {
    // Nothing may have been written for a cipher text that fails.
    EXPECT_EQ(got.value, "");
    return {true, std::string(e.SeedPair())};
  }
  return got;
}

TEST(RekeyTest, ReencodesTheDecodedTextUnderAFreshSeed) {
  std::mt19937 rng(9);
  const std::string oldKey = "old key";
  const std::string newKey = std::string(90, 'n') + "\0"s;
  varnok::Rekeyer rekeyer(oldKey, newKey);
  std::vector<std::string> ciphers = Ciphers();
  for (int i = 0; i < 20; ++i) {
    std::string text(rng() % 9000, '\0');
    for (char& c : text) c = static_cast<char>(rng());
    ciphers.push_back(varnok::EncodeText(text, oldKey));
  }
  for (const std::string& cipher : ciphers) {
    const Outcome decoded = OneShot(cipher, oldKey);
    const auto check = [&](const Outcome& got) {
      ASSERT_EQ(got.failed, decoded.failed) << cipher;
      if (got.failed) {
        EXPECT_EQ(got.value, decoded.value);
        return;
      }
      // The result is exactly the canonical encoding of the text under its
      // own new seed: decoding needs no leniency.
      EXPECT_EQ(got.value, varnok::EncodeTextWithSeed(decoded.value, newKey, SeedOf(got.value)));
    };
    check(Rekeyed(rekeyer, cipher, RandomCuts(rng, cipher.size())));
    check(Rekeyed(rekeyer, cipher, {cipher.size() / 2}));
    try {
      check({false, varnok::RekeyText(cipher, oldKey, newKey)});
    } catch (const varnok::EConvertError& e) {
      check({true, std::string(e.SeedPair())});
    }
  }
  // A round trip back to the old key gives the same text.
  const std::string cipher = varnok::EncodeText("round trip", oldKey);
  EXPECT_EQ(
      varnok::DecodeText(
          varnok::RekeyText(varnok::RekeyText(cipher, oldKey, newKey), newKey, oldKey), oldKey),
      "round trip");
  EXPECT_THROW((void)varnok::RekeyText("ZZ00", oldKey, newKey), varnok::EConvertError);
}

}  // namespace
