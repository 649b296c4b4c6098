// The chunked encoder's two passes over a chunk: the chains from every start
// value until they meet, then the serial chain from the true start.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "chunk_chains.hpp"
#include "chunked_parts.hpp"
#include "decode_dispatch.hpp"
#include "encode_chain.hpp"
#include "key_ring.hpp"
#include "varnok/chunked.hpp"
#include "varnok/testing.hpp"

namespace varnok {
namespace {

// Text bytes between two counts of the distinct chain values. Counting
// costs about as much as a few steps of all 256 chains.
constexpr std::size_t kStep = 512;

// Steps values[0..count) over `n` reduced text bytes, one chain at a time.
void AdvanceChainsPlain(unsigned char* values, std::size_t count, const unsigned char* reduced,
                        const unsigned char* keys, std::size_t n) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    unsigned value = values[i];
    for (std::size_t k = 0; k < n; ++k) {
      const unsigned sum = value + reduced[k];
      value = (sum >= 255 ? sum - 255 : sum) ^ keys[k];
    }
    values[i] = static_cast<unsigned char>(value);
  }
}

// Steps the `count` distinct values over the bytes through `path`, and
// keeps each value once; returns how many are left.
std::size_t Advance(DecodePath path, std::array<unsigned char, 256>& values, std::size_t count,
                    const unsigned char* reduced, const unsigned char* keys,
                    std::size_t n) noexcept {
  std::size_t lanes = 1;
#ifdef VARNOK_HAVE_X86_SIMD
  if (path == DecodePath::kAvx2) lanes = 32;
  if (path == DecodePath::kSse2) lanes = 16;
#elif defined(VARNOK_HAVE_WASM_SIMD)
  if (path == DecodePath::kWasmSimd) lanes = 16;
#else
  (void)path;
#endif
  // Whole registers, the spare lanes running copies of the first chain.
  const std::size_t groups = (count + lanes - 1) / lanes;
  for (std::size_t i = count; i < groups * lanes; ++i) values[i] = values[0];
#ifdef VARNOK_HAVE_X86_SIMD
  if (lanes == 32) detail::AdvanceChainsAvx2(values.data(), groups, reduced, keys, n);
  if (lanes == 16) detail::AdvanceChainsSse2(values.data(), groups, reduced, keys, n);
#elif defined(VARNOK_HAVE_WASM_SIMD)
  if (lanes == 16) detail::AdvanceChainsWasm(values.data(), groups, reduced, keys, n);
#endif
  if (lanes == 1) AdvanceChainsPlain(values.data(), count, reduced, keys, n);
  std::array<bool, 256> seen{};
  std::size_t distinct = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!seen[values[i]]) {
      seen[values[i]] = true;
      values[distinct++] = values[i];
    }
  }
  return distinct;
}

}  // namespace

ChunkedEncoder::ChunkedEncoder(std::string_view key) : key_(key) {}

ChunkedEncoder::ScanResult detail::ScanChunk(DecodePath path, const detail::KeyRing& ring,
                                             std::string_view chunk, std::size_t offset,
                                             std::span<char> out) noexcept {
  constexpr std::size_t kScanLimit = ChunkedEncoder::kScanLimit;
  const auto* text = reinterpret_cast<const unsigned char*>(chunk.data());
  const std::size_t limit = chunk.size() < kScanLimit ? chunk.size() : kScanLimit;
  alignas(32) std::array<unsigned char, 256> values{};
  for (std::size_t v = 0; v < values.size(); ++v) values[v] = static_cast<unsigned char>(v);
  std::size_t distinct = values.size();
  std::size_t cursor = offset % ring.period;
  std::size_t done = 0;
  std::array<unsigned char, kStep> reduced{};
  std::array<unsigned char, kStep> keys{};
  while (done < limit && distinct > 1) {
    const std::size_t n = limit - done < kStep ? limit - done : kStep;
    for (std::size_t k = 0; k < n; ++k) {
      reduced[k] = text[done + k] == 255 ? 0 : text[done + k];
      keys[k] = ring.data[cursor];
      if (++cursor == ring.period) cursor = 0;
    }
    distinct = Advance(path, values, distinct, reduced.data(), keys.data(), n);
    done += n;
  }
  if (distinct > 1) return {false, chunk.size(), 0};
  // Every start leads here: the rest of the chunk is the same for all.
  detail::Chain chain{values[0], cursor};
  detail::EncodePiece(text + done, chunk.size() - done, ring, chain, out.data() + 2 * done);
  return {true, done, static_cast<std::uint8_t>(chain.value)};
}

ChunkedEncoder::ScanResult ChunkedEncoder::Scan(std::string_view chunk, std::size_t offset,
                                                std::span<char> out) const noexcept {
  return detail::ScanChunk(detail::BestDecodePath(), detail::RingOf(key_), chunk, offset, out);
}

std::uint8_t ChunkedEncoder::Finish(std::string_view chunk, std::size_t offset,
                                    const ScanResult& scan, std::uint8_t start,
                                    std::span<char> out) const noexcept {
  const detail::KeyRing ring = detail::RingOf(key_);
  detail::Chain chain{start, offset % ring.period};
  const std::size_t count = scan.converged ? scan.prefix : chunk.size();
  detail::EncodePiece(reinterpret_cast<const unsigned char*>(chunk.data()), count, ring, chain,
                      out.data());
  return scan.converged ? scan.end : static_cast<std::uint8_t>(chain.value);
}

}  // namespace varnok
