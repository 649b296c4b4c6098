// The chunked encoder gives the serial encoder's cipher text byte for byte,
// for every chunk size: on the input's own bytes (chunks far too short for
// the chains to meet), and on long texts made from it, random ones (whose
// chains meet) and repeated patterns such as all zeros (whose chains may
// never meet). Each processor path's scan of one chunk finds the same.
//
// Input: [mode] [3 chunk size bytes] [seed] [key length n] [n key bytes]
// [pattern to the end]. Mode bit 0: a long text; bit 1: the pattern repeated
// rather than random bytes seeded from it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "varnok/chunked.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::fuzz::Fail;

// Long enough for random text's chains to meet in a chunk or two.
constexpr std::size_t kLongText = 200'000;
// Chunks in a long text at most, so that one input stays quick.
constexpr std::size_t kMaxLongChunks = 256;

std::string LongText(std::string_view pattern, bool repeated, std::size_t extra) {
  std::string text(kLongText + extra, '\0');
  if (repeated) {
    if (pattern.empty()) return text;
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = pattern[i % pattern.size()];
    return text;
  }
  std::uint32_t hash = 2166136261U;
  for (const char c : pattern) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  std::mt19937 rng(hash);
  for (char& c : text) c = static_cast<char>(rng() & 0xFF);
  text.replace(0, pattern.size(), pattern);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint8_t mode = data[0];
  const std::size_t chunkBytes = data[1] | (data[2] << 8) | (std::size_t{data[3]} << 16);
  const std::uint8_t seed = data[4];
  const std::size_t keyLength = std::min<std::size_t>(data[5], size - 6);
  const auto* chars = reinterpret_cast<const char*>(data);
  const std::string_view key(chars + 6, keyLength);
  const std::string_view pattern(chars + 6 + keyLength, size - 6 - keyLength);

  const bool longText = (mode & 1) != 0;
  const std::string text =
      longText ? LongText(pattern, (mode & 2) != 0, chunkBytes % 65'536) : std::string(pattern);
  std::size_t chunk = text.empty() ? 1 : 1 + chunkBytes % text.size();
  if (longText) chunk = std::max(chunk, text.size() / kMaxLongChunks + 1);

  const std::string serial = varnok::EncodeTextWithSeed(text, key, seed);
  if (varnok::EncodeTextChunkedWithSeed(text, key, seed, 1, chunk) != serial) {
    Fail("the chunked cipher text differs from the serial one");
  }

  if (longText && text.size() > chunk) {
    // The second chunk through every path: the same prefix and end, the
    // same pairs.
    const std::string_view second = std::string_view(text).substr(chunk, chunk);
    std::string first(2 * second.size(), '\0');
    const auto expected =
        varnok::ScanChunkWith(varnok::DecodePath::kPlain, key, second, chunk, first);
    for (const varnok::DecodePath path : {varnok::DecodePath::kSse2, varnok::DecodePath::kAvx2}) {
      if (!varnok::DecodePathAvailable(path)) continue;
      std::string out(2 * second.size(), '\0');
      const auto scan = varnok::ScanChunkWith(path, key, second, chunk, out);
      if (scan.converged != expected.converged || scan.prefix != expected.prefix ||
          scan.end != expected.end) {
        Fail("a processor path's scan differs from the plain one");
      }
      if (scan.converged &&
          out.substr(2 * scan.prefix) !=
              serial.substr(2 + 2 * (chunk + scan.prefix), out.size() - 2 * scan.prefix)) {
        Fail("a scan's pairs differ from the serial cipher text");
      }
    }
  }
  return 0;
}
