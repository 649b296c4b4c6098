// The chunked encoder against the serial one, byte for byte: chunks that
// converge, chunks that never do, every processor path, keys whose cycles
// do not divide the chunk offsets, and the passes run by threads.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/chunked.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::ChunkedEncoder;
using varnok::DecodePath;

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Printable text with line breaks, as migrations carry.
std::string AsciiLike(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() % 16 == 0 ? '\n' : ' ' + rng() % 95);
  return s;
}

// A text long enough for the chains to meet in every chunk of 300 KB.
const std::string& LongRandomText() {
  static const std::string text = [] {
    std::mt19937 rng(5);
    return RandomBytes(rng, 1'500'000);
  }();
  return text;
}

TEST(ChunkedTest, ConvergingChunksGiveTheSerialCipherText) {
  const std::string& text = LongRandomText();
  // The chains do meet in these chunks, or this would test the fallback.
  for (const std::size_t offset : {300'000U, 1'200'000U}) {
    const std::string_view chunk = std::string_view(text).substr(offset, 300'000);
    std::string scratch(2 * chunk.size(), '\0');
    ASSERT_TRUE(ChunkedEncoder("thirteen byte").Scan(chunk, offset, scratch).converged);
  }
  for (const std::string_view key :
       {std::string_view(), std::string_view("k"), std::string_view("thirteen byte"),
        std::string_view(text).substr(7, 301)}) {
    const std::string serial = varnok::EncodeTextWithSeed(text, key, 0xFF);
    for (const std::size_t chunk : {300'000U, 499'999U, 750'001U}) {
      for (const unsigned threads : {1U, 3U}) {
        EXPECT_EQ(varnok::EncodeTextChunkedWithSeed(text, key, 0xFF, threads, chunk), serial)
            << "key length " << key.size() << ", chunks of " << chunk << ", " << threads
            << " threads";
      }
    }
  }
}

TEST(ChunkedTest, EachPathScansToTheSameResult) {
  std::mt19937 rng(11);
  const std::string text = AsciiLike(rng, 400'000);
  const std::string key = "a key of some length";
  const std::string serial = varnok::EncodeTextWithSeed(text, key, 3);
  const ChunkedEncoder encoder(key);
  const std::size_t offset = 12'345;
  const std::string_view chunk = std::string_view(text).substr(offset);
  std::vector<ChunkedEncoder::ScanResult> results;
  for (const DecodePath path : {DecodePath::kPlain, DecodePath::kSse2, DecodePath::kAvx2}) {
    if (!varnok::DecodePathAvailable(path)) continue;
    std::string out(2 * chunk.size(), '?');
    const ChunkedEncoder::ScanResult scan = varnok::ScanChunkWith(path, key, chunk, offset, out);
    ASSERT_TRUE(scan.converged);
    // The scan wrote the pairs after its prefix and nothing before them.
    EXPECT_EQ(out.substr(0, 2 * scan.prefix), std::string(2 * scan.prefix, '?'));
    EXPECT_EQ(out.substr(2 * scan.prefix), serial.substr(2 + 2 * (offset + scan.prefix)));
    // From the true start, Finish writes the rest and ends where the text does.
    const std::uint8_t start = varnok::reference::SeedOf(serial.substr(2 * offset, 2));
    EXPECT_EQ(encoder.Finish(chunk, offset, scan, start, out),
              varnok::reference::SeedOf(serial.substr(serial.size() - 2)));
    EXPECT_EQ(out, serial.substr(2 + 2 * offset));
    results.push_back(scan);
  }
  for (const auto& scan : results) {
    EXPECT_EQ(scan.prefix, results[0].prefix);
    EXPECT_EQ(scan.end, results[0].end);
  }
}

TEST(ChunkedTest, ChunksThatNeverConvergeAreEncodedFromTheirStart) {
  // A text of zero bytes keeps 255 chains apart for ever; so does any text
  // far shorter than the chains need.
  std::mt19937 rng(3);
  const std::string zeros(600'000, '\0');
  const std::string shortText = RandomBytes(rng, 5'000);
  const ChunkedEncoder encoder("key");
  std::string out(2 * zeros.size(), '\0');
  EXPECT_FALSE(encoder.Scan(zeros, 0, out).converged);
  for (const std::string* text : {&zeros, &shortText}) {
    const std::string serial = varnok::EncodeTextWithSeed(*text, "key", 0x80);
    for (const std::size_t chunk : {1U, 2U, 7U, 64U, 1000U, 4999U, 5000U, 100'000U}) {
      if (chunk < 64 && text->size() > 10'000) continue;  // too many chunks to be quick
      EXPECT_EQ(varnok::EncodeTextChunkedWithSeed(*text, "key", 0x80, 4, chunk), serial)
          << "text of " << text->size() << " bytes, chunks of " << chunk;
    }
  }
}

TEST(ChunkedTest, ShortTextsAndTheWholeCall) {
  for (const std::string_view text :
       {std::string_view(), std::string_view("a"), std::string_view("\xFF\xFF\x00\x01", 4)}) {
    EXPECT_EQ(varnok::EncodeTextChunkedWithSeed(text, "", 9, 8, 0),
              varnok::EncodeTextWithSeed(text, "", 9));
  }
  // The public call: one fresh seed, the rest as the serial encoder gives.
  const std::string& text = LongRandomText();
  std::string out(varnok::EncodedLength(text.size()), '\0');
  varnok::EncodeTextChunkedInto(text, "key", out, 4);
  EXPECT_EQ(out, varnok::EncodeTextWithSeed(text, "key", varnok::reference::SeedOf(out)));
  std::string wrong(3, '\0');
  EXPECT_THROW(varnok::EncodeTextChunkedInto("a", "key", wrong, 1), std::invalid_argument);
}

}  // namespace
