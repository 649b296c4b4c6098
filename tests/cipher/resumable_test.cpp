// Lenient decoding in blocks, each started from the point the blocks before
// it leave: scanned, chained and decoded apart (the last block first), it
// gives DecodeText's bytes at every block size, on damaged cipher text of
// every kind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/resumable.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::DecodePoint;

// `cipherText` decoded in blocks of `blockPairs` value pairs, as threads
// would: every block scanned on its own, the points chained, then the
// blocks decoded from the last to the first.
std::string DecodeInBlocks(std::string_view cipherText, std::string_view key,
                           std::size_t blockPairs) {
  const auto seed = static_cast<unsigned>(
      std::stoi(std::string(cipherText.substr(0, 2)), nullptr, 16));  // readable in these tests
  const std::string_view pairs = cipherText.substr(2, (cipherText.size() - 2) / 2 * 2);
  std::vector<std::string_view> blocks;
  for (std::size_t at = 0; at < pairs.size(); at += 2 * blockPairs) {
    blocks.push_back(pairs.substr(at, 2 * blockPairs));
  }
  std::vector<std::optional<unsigned>> last;
  last.reserve(blocks.size());
  for (const std::string_view block : blocks) last.push_back(varnok::LastReadableValue(block));
  std::vector<DecodePoint> points = {varnok::StartOf(seed)};
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    points.push_back(varnok::PointAfter(points[b], blocks[b].size() / 2, last[b]));
  }
  const varnok::BlockDecoder decoder(key);
  std::string text(pairs.size() / 2, '\0');
  for (std::size_t b = blocks.size(); b-- > 0;) {
    const DecodePoint end = decoder.Decode(
        blocks[b], points[b], std::span<char>(text).subspan(b * blockPairs, blocks[b].size() / 2));
    EXPECT_EQ(end, points[b + 1]) << "block " << b;
  }
  return text;
}

// Cipher texts of `pairs` value pairs damaged in the ways that carry a
// value across blocks: runs of garbage longer than a block, a long run
// right after the seed, zero bytes, lowercase, odd lengths, a text with no
// readable value pair at all.
std::vector<std::string> Damaged(std::size_t pairs, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text(pairs, '\0');
  for (char& c : text) c = static_cast<char>(rng() & 0xFF);
  const std::string good =
      varnok::EncodeTextWithSeed(text, "key!", static_cast<std::uint8_t>(rng()));
  std::vector<std::string> out = {good, good + "A"};
  const auto damage = [&](std::size_t from, std::size_t length, char c) {
    std::string d = good;
    for (std::size_t i = from; i < from + length && i < d.size(); ++i) d[i] = c;
    return d;
  };
  out.push_back(damage(2, 2 * pairs / 2, 'Z'));       // a long run right after the seed
  out.push_back(damage(2, 2 * pairs, 'Z'));           // nothing readable after the seed
  out.push_back(damage(2 + 2 * pairs / 3, 61, ' '));  // a run longer than small blocks, odd
  out.push_back(damage(2 + 2 * pairs / 3, 61, ' ') + "7");
  out.push_back(damage(5, 1, '\0'));  // a digit then a zero byte
  out.push_back(damage(4, 1, '\0'));  // a pair that begins with one
  std::string lower = good;
  for (std::size_t i = 2; i < lower.size(); i += 3) {
    if (lower[i] >= 'A') lower[i] = static_cast<char>(lower[i] - 'A' + 'a');
  }
  out.push_back(lower);
  std::string noisy = good;
  for (std::size_t i = 2; i < noisy.size(); ++i) {
    if (rng() % 5 == 0) noisy[i] = "Zz \0x-G9a"[rng() % 9];
  }
  out.push_back(noisy);
  return out;
}

TEST(ResumableTest, BlocksDecodedApartGiveDecodeTextAtEveryBlockSize) {
  for (const std::size_t pairs :
       {std::size_t{1}, std::size_t{2}, std::size_t{37}, std::size_t{130}}) {
    for (const std::string& cipher : Damaged(pairs, static_cast<std::uint32_t>(pairs))) {
      SCOPED_TRACE(testing::PrintToString(cipher));
      const std::string whole = varnok::DecodeText(cipher, "key!");
      for (std::size_t block = 1; block <= pairs + 1; ++block) {
        SCOPED_TRACE(block);
        ASSERT_EQ(DecodeInBlocks(cipher, "key!", block), whole);
      }
    }
  }
}

TEST(ResumableTest, LongTextsThroughTheVectorBlocks) {
  for (const std::string& cipher : Damaged(20000, 7)) {
    SCOPED_TRACE(cipher.size());
    const std::string whole = varnok::DecodeText(cipher, "key!");
    for (const std::size_t block : {3U, 16U, 31U, 32U, 33U, 1000U, 4096U, 19999U, 20000U}) {
      SCOPED_TRACE(block);
      ASSERT_EQ(DecodeInBlocks(cipher, "key!", block), whole);
    }
  }
}

TEST(ResumableTest, TheScanAndTheChain) {
  EXPECT_EQ(varnok::LastReadableValue(""), std::nullopt);
  EXPECT_EQ(varnok::LastReadableValue("ZZ  "), std::nullopt);
  EXPECT_EQ(varnok::LastReadableValue("10ZZ"), 0x10U);
  EXPECT_EQ(varnok::LastReadableValue("10a"), 0x10U);  // an odd last character is no pair
  EXPECT_EQ(varnok::LastReadableValue(std::string_view("1F7\0", 4)), 7U);
  const DecodePoint start = varnok::StartOf(0x5A);
  EXPECT_EQ(varnok::PointAfter(start, 0, 3U), start);
  EXPECT_EQ(varnok::PointAfter(start, 4, std::nullopt), (DecodePoint{0, 0, 4}));
  EXPECT_EQ(varnok::PointAfter({9, 9, 4}, 2, 0xC0U), (DecodePoint{0xC0, 0xC0, 6}));
  const varnok::BlockDecoder decoder("k");
  std::string out(2, '\0');
  EXPECT_THROW((void)decoder.Decode("001", start, out), std::invalid_argument);
  EXPECT_THROW((void)decoder.Decode("001122", start, out), std::invalid_argument);
}

}  // namespace
