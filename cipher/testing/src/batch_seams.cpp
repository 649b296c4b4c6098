// The batch calls' and the chunked encoder's seams of varnok/testing.hpp,
// which only the tests' library holds.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "batch_paths.hpp"
#include "chunked_parts.hpp"
#include "key_ring.hpp"
#include "varnok/batch.hpp"
#include "varnok/chunked.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok {

// Forwards to the detail functions with the choices pinned that would otherwise vary between runs:
// the path, the clock reading or seed, the threads and the chunk size. The two batch calls first
// ask whether the path can run here and return false with `out` and `results` untouched if not.
// ScanChunkWith makes no such check and relies on its caller.
bool EncodeBatchWith(DecodePath path, std::uint32_t clockReading,
                     std::span<const std::string_view> texts, std::string_view key,
                     std::span<char> out, std::span<ItemResult> results) noexcept {
  if (!DecodePathAvailable(path)) return false;
  return detail::EncodeBatch(path, clockReading, texts, key, out, results);
}

bool DecodeBatchWith(DecodePath path, std::span<const std::string_view> cipherTexts,
                     std::string_view key, std::span<char> out,
                     std::span<ItemResult> results) noexcept {
  if (!DecodePathAvailable(path)) return false;
  return detail::DecodeBatch(path, cipherTexts, key, out, results);
}

// The string gets its full encoded length first and is then filled in place, so `chunkSize`
// affects how the work is cut, not the length returned.
std::string EncodeTextChunkedWithSeed(std::string_view text, std::string_view key,
                                      std::uint8_t seed, unsigned threads, std::size_t chunkSize) {
  std::string out(EncodedLength(text.size()), '\0');
  detail::EncodeChunked(text, key, seed, out, threads, chunkSize);
  return out;
}

ChunkedEncoder::ScanResult ScanChunkWith(DecodePath path, std::string_view key,
                                         std::string_view chunk, std::size_t offset,
                                         std::span<char> out) {
  // A named local, so the key's holder lives until ScanChunk has returned.
  const detail::HeldKey held(key);
  return detail::ScanChunk(path, detail::RingOf(held), chunk, offset, out);
}

}  // namespace varnok
