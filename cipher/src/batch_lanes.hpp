// What the batch kernels share: short items side by side, one per vector
// lane. The kernels are compiled with extra instruction sets, so this header
// holds no inline function: a copy built for AVX2 could otherwise be the one
// the linker keeps for everyone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnok::detail {

// Texts of up to this many bytes share the lanes; longer ones are encoded
// alone, where lanes would idle for their length.
constexpr std::size_t kLaneTextMax = 64;
constexpr std::size_t kAvx2Lanes = 32;
constexpr std::size_t kSse2Lanes = 16;
constexpr std::size_t kWasmLanes = 16;

// One item in a lane.
struct LaneItem {
  const unsigned char* text;
  std::size_t size;  // at most kLaneTextMax
  std::uint8_t seed;
  char* out;  // 2 + 2 * size characters: the seed pair, then the text's pairs
};

// Encodes items[0..count) side by side, count <= kAvx2Lanes (kSse2Lanes,
// kWasmLanes).
// keyBytes[p] is the key byte of text position p, for p < kLaneTextMax.
// The items' outputs follow each other in the order of `items`, and
// everything from the last one's end up to `end` is written after the call
// (or is not the caller's to keep): a kernel may write there.
void EncodeLanesAvx2(const LaneItem* items, std::size_t count, const unsigned char* keyBytes,
                     const char* end) noexcept;
void EncodeLanesSse2(const LaneItem* items, std::size_t count, const unsigned char* keyBytes,
                     const char* end) noexcept;
void EncodeLanesWasm(const LaneItem* items, std::size_t count, const unsigned char* keyBytes,
                     const char* end) noexcept;

}  // namespace varnok::detail
