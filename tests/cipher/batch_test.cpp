// The batch calls against the one-item calls, item by item, on every path
// this processor has: lengths either side of each lane block and of the
// lanes' limit, keys of every kind, and the decoder's lenient cases.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/batch.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace std::string_literals;

using varnok::DecodePath;
using varnok::ItemResult;
using varnok::ItemStatus;

constexpr DecodePath kPaths[] = {DecodePath::kPlain, DecodePath::kSse2, DecodePath::kAvx2};

const char* NameOf(DecodePath path) {
  switch (path) {
    case DecodePath::kPlain:
      return "plain";
    case DecodePath::kSse2:
      return "sse2";
    case DecodePath::kAvx2:
      return "avx2";
    case DecodePath::kWasmSimd:
      return "wasm-simd";
  }
  return "?";
}

// Keeps the low eight bits of each draw, so zero bytes and bytes above 0x7F occur. It advances the
// caller's generator by n draws: with the tests' fixed seeds the data repeats from run to run, but
// adding or moving a call changes what is drawn after it.
std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// The views borrow the strings' storage, so the items must stay alive and unchanged while the
// result is in use.
std::vector<std::string_view> Views(const std::vector<std::string>& items) {
  return {items.begin(), items.end()};
}

// Item k of a batch drawn from `clock` has the seed k generator steps on.
std::vector<std::uint8_t> SeedsFrom(std::uint32_t clock, std::size_t count) {
  std::vector<std::uint8_t> seeds;
  for (std::size_t k = 0; k < count; ++k) {
    // Taken before the state advances, so item 0 uses clock itself; from clock 0, item 1 uses
    // state 1013904223. The step relies on unsigned 32-bit wrapping.
    seeds.push_back(varnok::SeedFromState(clock));
    clock = clock * 1664525U + 1013904223U;
  }
  return seeds;
}

// Encodes `texts` as one batch through `path` and checks every item against
// the reference encoder under its seed.
void ExpectEncodedAlike(DecodePath path, const std::vector<std::string>& texts,
                        std::string_view key, std::uint32_t clock) {
  const std::vector<std::string_view> views = Views(texts);
  std::size_t total = 0;
  ASSERT_TRUE(varnok::EncodedBatchLength(views, total));
  // '?' is no hexadecimal digit, so a place the encoder leaves unwritten shows up as a mismatch.
  std::string out(total, '?');
  std::vector<ItemResult> results(texts.size());
  ASSERT_TRUE(varnok::EncodeBatchWith(path, clock, views, key, out, results));
  const std::vector<std::uint8_t> seeds = SeedsFrom(clock, texts.size());
  // End of the items checked so far. Items must lie back to back in input order, so each offset is
  // the sum of the earlier lengths and the last sum fills the buffer.
  std::size_t at = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string expected = varnok::reference::Encode(texts[i], key, seeds[i]);
    // Offset and length are asserted before the text is cut out by them. A failed ASSERT leaves
    // this helper alone; the calling test goes on to its next batch.
    ASSERT_EQ(results[i].offset, at) << "item " << i;
    ASSERT_EQ(results[i].length, expected.size()) << "item " << i;
    EXPECT_EQ(results[i].status, ItemStatus::kOk);
    ASSERT_EQ(out.substr(at, expected.size()), expected)
        << NameOf(path) << ", item " << i << " of " << texts.size() << ", length "
        << texts[i].size() << ", key length " << key.size();
    at += expected.size();
  }
  EXPECT_EQ(at, out.size());
}

TEST(BatchTest, EncodesEveryItemAsTheOneItemEncoderDoes) {
  std::mt19937 rng(17);
  const std::string keys[] = {"",
                              "k",
                              RandomBytes(rng, 13),
                              RandomBytes(rng, 63),
                              RandomBytes(rng, 64),
                              RandomBytes(rng, 65),
                              RandomBytes(rng, 300)};
  for (const DecodePath path : kPaths) {
    if (!varnok::DecodePathAvailable(path)) continue;
    for (const std::string& key : keys) {
      // Every length from 0 past the lanes' limit, in batches that fill the
      // lanes exactly, leave some empty, and run over into a second group.
      for (const std::size_t batch : {1U, 15U, 16U, 17U, 31U, 32U, 33U, 97U}) {
        std::vector<std::string> texts;
        // Lengths from 0 to 89 mix within one batch, so items worked on side by side end at
        // different points.
        for (std::size_t i = 0; i < batch; ++i) texts.push_back(RandomBytes(rng, rng() % 90));
        ExpectEncodedAlike(path, texts, key, static_cast<std::uint32_t>(rng()));
      }
      std::vector<std::string> every;
      for (std::size_t n = 0; n <= 140; ++n) every.push_back(RandomBytes(rng, n));
      ExpectEncodedAlike(path, every, key, 99);
    }
  }
}

TEST(BatchTest, BytesAtTheEdgesOfTheModulus) {
  // 255 + 255 must give 0, not 255; 0 and 255 chain alike; a seed of 255.
  std::vector<std::string> texts;
  for (std::size_t n = 1; n <= 70; ++n) {
    texts.emplace_back(n, '\xFF');
    texts.emplace_back(n, '\0');
    std::string mixed(n, '\0');
    // For n = 6 this gives 255, 1, 2, 255, 4, 5.
    for (std::size_t i = 0; i < n; ++i) mixed[i] = (i % 3 == 0) ? '\xFF' : static_cast<char>(i);
    texts.push_back(mixed);
  }
  for (const DecodePath path : kPaths) {
    if (!varnok::DecodePathAvailable(path)) continue;
    for (std::uint32_t clock = 0; clock < 64; ++clock) {
      // The odd multiplier keeps the 64 starting states distinct: 0, 16777619, 33555238 and so on.
      // Each starts a batch of 210 items.
      ExpectEncodedAlike(path, texts, "\xFF\x01", clock * 0x01000193U);
    }
  }
}

TEST(BatchTest, EveryItemDrawsItsOwnSeed) {
  // How a run's seeds follow from its state is checked through the seam
  // above; here, that the generator behind the public call spreads them.
  const std::vector<std::string> texts(300, "same text");
  const std::vector<std::string_view> views = Views(texts);
  std::size_t total = 0;
  ASSERT_TRUE(varnok::EncodedBatchLength(views, total));
  std::string out(total, '\0');
  std::vector<ItemResult> results(texts.size());
  ASSERT_TRUE(varnok::EncodeBatchInto(views, "key", out, results));
  std::vector<bool> seen(256);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The public call takes no state, so its seeds cannot be predicted here. Each item is decoded
    // again instead, and its seed is read back from its own text.
    const std::string_view item =
        std::string_view(out).substr(results[i].offset, results[i].length);
    EXPECT_EQ(varnok::DecodeText(item, "key"), "same text");
    seen[varnok::reference::SeedOf(item)] = true;
  }
  // 300 draws over 256 values: about 178 distinct ones turn up.
  std::size_t distinct = 0;
  for (const bool s : seen) distinct += s ? 1 : 0;
  // The bound lies well below the expected count to leave room for chance, yet a generator that
  // repeats a few seeds would fail it.
  EXPECT_GT(distinct, 150U);
}

TEST(BatchTest, RefusesBuffersOfTheWrongSizeAndWritesNothing) {
  const std::vector<std::string_view> texts = {"abc", "", "de"};
  std::size_t total = 0;
  ASSERT_TRUE(varnok::EncodedBatchLength(texts, total));
  // An item takes two digits for its seed and two for each byte, so the empty text still needs 2.
  EXPECT_EQ(total, 8U + 2U + 6U);
  std::vector<ItemResult> results(texts.size());
  // The size must match exactly: 15 and 17 characters are both refused, and the untouched fill
  // shows that the refusal comes before any writing.
  for (const std::size_t size : {total - 1, total + 1}) {
    std::string out(size, '?');
    EXPECT_FALSE(varnok::EncodeBatchInto(texts, "k", out, results));
    EXPECT_EQ(out, std::string(size, '?'));
  }
  std::string out(total, '?');
  std::vector<ItemResult> tooFew(2);
  EXPECT_FALSE(varnok::EncodeBatchInto(texts, "k", out, tooFew));
  EXPECT_EQ(out, std::string(total, '?'));

  const std::vector<std::string_view> ciphers = {"00AA", "ZZ", "0"};
  ASSERT_TRUE(varnok::DecodedBatchLength(ciphers, total));
  // The first pair is the seed, so "00AA" holds one byte, while "ZZ" and the lone "0" have room
  // for none.
  EXPECT_EQ(total, 1U);
  // results has one entry for each cipher, so the extra output byte is the one mismatch in the
  // call below.
  std::string decoded(2, '?');
  EXPECT_FALSE(varnok::DecodeBatchInto(ciphers, "k", decoded, results));
  EXPECT_EQ(decoded, "??");
  // An empty batch is a batch.
  EXPECT_TRUE(varnok::EncodeBatchInto({}, "k", {}, {}));
  EXPECT_TRUE(varnok::DecodeBatchInto({}, "k", {}, {}));
}

// Decodes `ciphers` as one batch through `path` and checks every item
// against DecodeText alone.
void ExpectDecodedAlike(DecodePath path, const std::vector<std::string>& ciphers,
                        std::string_view key) {
  const std::vector<std::string_view> views = Views(ciphers);
  std::size_t total = 0;
  ASSERT_TRUE(varnok::DecodedBatchLength(views, total));
  std::string out(total, '?');
  std::vector<ItemResult> results(ciphers.size());
  ASSERT_TRUE(varnok::DecodeBatchWith(path, views, key, out, results));
  std::size_t at = 0;
  for (std::size_t i = 0; i < ciphers.size(); ++i) {
    // Room is reckoned from the length alone, so an item with an unreadable seed still keeps its
    // place and the offsets after it do not shift.
    const std::size_t place = varnok::DecodedLength(ciphers[i].size());
    ASSERT_EQ(results[i].offset, at) << "item " << i;
    const varnok::reference::Decoded expected = varnok::reference::Decode(ciphers[i], key);
    if (expected.failed) {
      // A failed item reports length 0 and leaves its room as it was, so a caller must go by
      // status and length, not by what the buffer holds.
      EXPECT_EQ(results[i].status, ItemStatus::kUnreadableSeed) << "item " << i;
      EXPECT_EQ(results[i].length, 0U);
      EXPECT_EQ(out.substr(at, place), std::string(place, '?')) << "item " << i;
    } else {
      EXPECT_EQ(results[i].status, ItemStatus::kOk) << "item " << i;
      ASSERT_EQ(results[i].length, place);
      // Checked against the library's one-item decoder and then the reference, so an error shared
      // by the batch and one-item code would still show.
      EXPECT_EQ(out.substr(at, place), varnok::DecodeText(ciphers[i], key))
          << NameOf(path) << ", item " << i << ": '" << ciphers[i] << "'";
      EXPECT_EQ(out.substr(at, place), expected.value) << NameOf(path) << ", item " << i;
    }
    at += place;
  }
  EXPECT_EQ(at, out.size());
}

TEST(BatchTest, DecodesEveryItemAsTheOneItemDecoderDoes) {
  std::mt19937 rng(23);
  // Missing and half seeds, lowercase digits, zero bytes, characters that are no digits, and odd
  // tails. The s suffix keeps the embedded zero bytes, at which a plain literal would end.
  std::vector<std::string> ciphers = {
      "",     "0",    "F",     "g",      "00",   "0a",  "A\0"s.substr(0, 2),  "\0A"s.substr(0, 2),
      "ZZ",   "$1",   "1",     "1F",     "1F2",  "1Fa", "1F\0"s.substr(0, 3), "1FZ",
      "1F2B", "1f2b", "1F2B3", "1FZZ2B", "1F2BZ"};
  for (std::size_t n = 0; n <= 90; ++n) {
    std::string text = RandomBytes(rng, n);
    const std::string valid =
        varnok::EncodeTextWithSeed(text, "batch key", static_cast<std::uint8_t>(rng()));
    ciphers.push_back(valid);
    std::string lower = valid;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
    ciphers.push_back(lower);
    ciphers.push_back(valid + "7");  // an odd last character
    std::string damaged = valid;
    // Picks 'G', a space, a zero byte, 'x' or 'z'. valid has at least its seed pair, so the modulo
    // is never by zero; for n = 0 the damage must hit that pair.
    damaged[rng() % damaged.size()] = "G \0xz"[rng() % 5];
    ciphers.push_back(damaged);
    std::string noise = RandomBytes(rng, n);
    ciphers.push_back(noise);
  }
  for (const DecodePath path : kPaths) {
    if (!varnok::DecodePathAvailable(path)) continue;
    // The texts were encoded under "batch key", so the other keys need not give them back: the
    // test asks that the decoders agree, not that the text is recovered.
    for (const std::string_view key : {std::string_view(), std::string_view("batch key"),
                                       std::string_view("a key much longer than sixty-four bytes, "
                                                        "which the decoder reads in place")}) {
      ExpectDecodedAlike(path, ciphers, key);
    }
  }
}

}  // namespace
