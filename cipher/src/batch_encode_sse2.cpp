// Short texts side by side with SSE2, one per 8-bit lane, 16 at a time: the
// AVX2 kernel's scheme at half the width, for processors without AVX2.
// Compiled with -msse2; on x86-64 that is the baseline, on 32-bit x86 it is
// called only once the processor has been seen to support it.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch_lanes.hpp"

namespace varnok::detail {
namespace {

constexpr std::size_t kLanes = kSse2Lanes;
constexpr std::size_t kBlock = 16;  // text bytes of a lane per block

// Transposes 16 rows of 16 bytes so that r[k] holds what was column k. Written out in
// full: the compiler left a loop of this form rolled, at half the speed.
inline void Transpose16x16(__m128i (&r)[16]) noexcept {
  const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]);
  const __m128i a1 = _mm_unpackhi_epi8(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi8(r[2], r[3]);
  const __m128i a3 = _mm_unpackhi_epi8(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi8(r[4], r[5]);
  const __m128i a5 = _mm_unpackhi_epi8(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi8(r[6], r[7]);
  const __m128i a7 = _mm_unpackhi_epi8(r[6], r[7]);
  const __m128i a8 = _mm_unpacklo_epi8(r[8], r[9]);
  const __m128i a9 = _mm_unpackhi_epi8(r[8], r[9]);
  const __m128i a10 = _mm_unpacklo_epi8(r[10], r[11]);
  const __m128i a11 = _mm_unpackhi_epi8(r[10], r[11]);
  const __m128i a12 = _mm_unpacklo_epi8(r[12], r[13]);
  const __m128i a13 = _mm_unpackhi_epi8(r[12], r[13]);
  const __m128i a14 = _mm_unpacklo_epi8(r[14], r[15]);
  const __m128i a15 = _mm_unpackhi_epi8(r[14], r[15]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a2);
  const __m128i b1 = _mm_unpackhi_epi16(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi16(a1, a3);
  const __m128i b3 = _mm_unpackhi_epi16(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi16(a4, a6);
  const __m128i b5 = _mm_unpackhi_epi16(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi16(a5, a7);
  const __m128i b7 = _mm_unpackhi_epi16(a5, a7);
  const __m128i b8 = _mm_unpacklo_epi16(a8, a10);
  const __m128i b9 = _mm_unpackhi_epi16(a8, a10);
  const __m128i b10 = _mm_unpacklo_epi16(a9, a11);
  const __m128i b11 = _mm_unpackhi_epi16(a9, a11);
  const __m128i b12 = _mm_unpacklo_epi16(a12, a14);
  const __m128i b13 = _mm_unpackhi_epi16(a12, a14);
  const __m128i b14 = _mm_unpacklo_epi16(a13, a15);
  const __m128i b15 = _mm_unpackhi_epi16(a13, a15);
  const __m128i c0 = _mm_unpacklo_epi32(b0, b4);
  const __m128i c1 = _mm_unpackhi_epi32(b0, b4);
  const __m128i c2 = _mm_unpacklo_epi32(b1, b5);
  const __m128i c3 = _mm_unpackhi_epi32(b1, b5);
  const __m128i c4 = _mm_unpacklo_epi32(b2, b6);
  const __m128i c5 = _mm_unpackhi_epi32(b2, b6);
  const __m128i c6 = _mm_unpacklo_epi32(b3, b7);
  const __m128i c7 = _mm_unpackhi_epi32(b3, b7);
  const __m128i c8 = _mm_unpacklo_epi32(b8, b12);
  const __m128i c9 = _mm_unpackhi_epi32(b8, b12);
  const __m128i c10 = _mm_unpacklo_epi32(b9, b13);
  const __m128i c11 = _mm_unpackhi_epi32(b9, b13);
  const __m128i c12 = _mm_unpacklo_epi32(b10, b14);
  const __m128i c13 = _mm_unpackhi_epi32(b10, b14);
  const __m128i c14 = _mm_unpacklo_epi32(b11, b15);
  const __m128i c15 = _mm_unpackhi_epi32(b11, b15);
  r[0] = _mm_unpacklo_epi64(c0, c8);
  r[1] = _mm_unpackhi_epi64(c0, c8);
  r[2] = _mm_unpacklo_epi64(c1, c9);
  r[3] = _mm_unpackhi_epi64(c1, c9);
  r[4] = _mm_unpacklo_epi64(c2, c10);
  r[5] = _mm_unpackhi_epi64(c2, c10);
  r[6] = _mm_unpacklo_epi64(c3, c11);
  r[7] = _mm_unpackhi_epi64(c3, c11);
  r[8] = _mm_unpacklo_epi64(c4, c12);
  r[9] = _mm_unpackhi_epi64(c4, c12);
  r[10] = _mm_unpacklo_epi64(c5, c13);
  r[11] = _mm_unpackhi_epi64(c5, c13);
  r[12] = _mm_unpacklo_epi64(c6, c14);
  r[13] = _mm_unpackhi_epi64(c6, c14);
  r[14] = _mm_unpacklo_epi64(c7, c15);
  r[15] = _mm_unpackhi_epi64(c7, c15);
}

// Uppercase hex digits of 16 values 0..15.
inline __m128i Digits(__m128i nibbles) noexcept {
  const __m128i letters =
      _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8(7));
  return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
}

}  // namespace

void EncodeLanesSse2(const LaneItem* items, std::size_t count, const unsigned char* keyBytes,
                     const char* /*end*/) noexcept {
  // Each lane's text, padded to whole blocks: SSE2 has no byte shuffle to
  // move a block's end into place, and short texts are short to copy.
  alignas(16) unsigned char texts[kLanes][kLaneTextMax] = {};
  alignas(16) unsigned char seeds[kLanes] = {};
  std::size_t longest = 0;
  for (std::size_t j = 0; j < count; ++j) {
    seeds[j] = items[j].seed;
    if (items[j].size > longest) longest = items[j].size;
    if (items[j].size > 0) std::memcpy(texts[j], items[j].text, items[j].size);
  }

  alignas(16) char rows[kLanes][2 * kLaneTextMax];
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i lowNibble = _mm_set1_epi8(0x0F);
  __m128i value = _mm_load_si128(reinterpret_cast<const __m128i*>(seeds));
  for (std::size_t start = 0; start < longest; start += kBlock) {
    __m128i r[16];
    for (std::size_t j = 0; j < kLanes; ++j) {
      r[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(texts[j] + start));
    }
    Transpose16x16(r);
    // (value + byte) mod 255 in 8 bits, as the AVX2 kernel does it.
    for (std::size_t p = 0; p < kBlock; ++p) {
      const __m128i byte = _mm_sub_epi8(r[p], _mm_cmpeq_epi8(r[p], ones));
      const __m128i sum = _mm_add_epi8(value, byte);
      const __m128i saturated = _mm_adds_epu8(value, byte);
      const __m128i reduced = _mm_sub_epi8(sum, _mm_cmpeq_epi8(saturated, ones));
      value = _mm_xor_si128(reduced, _mm_set1_epi8(static_cast<char>(keyBytes[start + p])));
      r[p] = value;
    }
    Transpose16x16(r);
    for (std::size_t j = 0; j < kLanes; ++j) {
      const __m128i high = Digits(_mm_and_si128(_mm_srli_epi16(r[j], 4), lowNibble));
      const __m128i low = Digits(_mm_and_si128(r[j], lowNibble));
      _mm_store_si128(reinterpret_cast<__m128i*>(rows[j] + 2 * start),
                      _mm_unpacklo_epi8(high, low));
      _mm_store_si128(reinterpret_cast<__m128i*>(rows[j] + 2 * start + 16),
                      _mm_unpackhi_epi8(high, low));
    }
  }

  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t j = 0; j < count; ++j) {
    char* out = items[j].out;
    out[0] = kDigits[items[j].seed >> 4];
    out[1] = kDigits[items[j].seed & 15];
    std::memcpy(out + 2, rows[j], 2 * items[j].size);
  }
}

}  // namespace varnok::detail
