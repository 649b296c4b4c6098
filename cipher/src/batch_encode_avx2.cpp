// Short texts side by side with AVX2, one per 8-bit lane, 32 at a time.
// Compiled with -mavx2 and called only once the processor has been seen to
// support it.
//
// The lanes need the texts' bytes transposed in (16 bytes of each lane at a
// time) and their pairs transposed back out; between the two, each column of
// 32 bytes takes one step of every lane's chain.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch_lanes.hpp"

namespace varnok::detail {
namespace {

constexpr std::size_t kLanes = kAvx2Lanes;
constexpr std::size_t kBlock = 16;  // text bytes of a lane per block
// A lane's cipher text in the scratch rows, the seed pair first, in whole
// 32-character pieces.
constexpr std::size_t kRowSize = (2 + 2 * kLaneTextMax + 31) / 32 * 32;

// Transposes 16 rows of 16 bytes (in each 128-bit half: every unpack works
// within the halves) so that r[k] holds what was column k. Written out in
// full: the compiler left a loop of this form rolled, at half the speed.
inline void Transpose16x16(__m256i (&r)[16]) noexcept {
  const __m256i a0 = _mm256_unpacklo_epi8(r[0], r[1]);
  const __m256i a1 = _mm256_unpackhi_epi8(r[0], r[1]);
  const __m256i a2 = _mm256_unpacklo_epi8(r[2], r[3]);
  const __m256i a3 = _mm256_unpackhi_epi8(r[2], r[3]);
  const __m256i a4 = _mm256_unpacklo_epi8(r[4], r[5]);
  const __m256i a5 = _mm256_unpackhi_epi8(r[4], r[5]);
  const __m256i a6 = _mm256_unpacklo_epi8(r[6], r[7]);
  const __m256i a7 = _mm256_unpackhi_epi8(r[6], r[7]);
  const __m256i a8 = _mm256_unpacklo_epi8(r[8], r[9]);
  const __m256i a9 = _mm256_unpackhi_epi8(r[8], r[9]);
  const __m256i a10 = _mm256_unpacklo_epi8(r[10], r[11]);
  const __m256i a11 = _mm256_unpackhi_epi8(r[10], r[11]);
  const __m256i a12 = _mm256_unpacklo_epi8(r[12], r[13]);
  const __m256i a13 = _mm256_unpackhi_epi8(r[12], r[13]);
  const __m256i a14 = _mm256_unpacklo_epi8(r[14], r[15]);
  const __m256i a15 = _mm256_unpackhi_epi8(r[14], r[15]);
  const __m256i b0 = _mm256_unpacklo_epi16(a0, a2);
  const __m256i b1 = _mm256_unpackhi_epi16(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi16(a1, a3);
  const __m256i b3 = _mm256_unpackhi_epi16(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi16(a4, a6);
  const __m256i b5 = _mm256_unpackhi_epi16(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi16(a5, a7);
  const __m256i b7 = _mm256_unpackhi_epi16(a5, a7);
  const __m256i b8 = _mm256_unpacklo_epi16(a8, a10);
  const __m256i b9 = _mm256_unpackhi_epi16(a8, a10);
  const __m256i b10 = _mm256_unpacklo_epi16(a9, a11);
  const __m256i b11 = _mm256_unpackhi_epi16(a9, a11);
  const __m256i b12 = _mm256_unpacklo_epi16(a12, a14);
  const __m256i b13 = _mm256_unpackhi_epi16(a12, a14);
  const __m256i b14 = _mm256_unpacklo_epi16(a13, a15);
  const __m256i b15 = _mm256_unpackhi_epi16(a13, a15);
  const __m256i c0 = _mm256_unpacklo_epi32(b0, b4);
  const __m256i c1 = _mm256_unpackhi_epi32(b0, b4);
  const __m256i c2 = _mm256_unpacklo_epi32(b1, b5);
  const __m256i c3 = _mm256_unpackhi_epi32(b1, b5);
  const __m256i c4 = _mm256_unpacklo_epi32(b2, b6);
  const __m256i c5 = _mm256_unpackhi_epi32(b2, b6);
  const __m256i c6 = _mm256_unpacklo_epi32(b3, b7);
  const __m256i c7 = _mm256_unpackhi_epi32(b3, b7);
  const __m256i c8 = _mm256_unpacklo_epi32(b8, b12);
  const __m256i c9 = _mm256_unpackhi_epi32(b8, b12);
  const __m256i c10 = _mm256_unpacklo_epi32(b9, b13);
  const __m256i c11 = _mm256_unpackhi_epi32(b9, b13);
  const __m256i c12 = _mm256_unpacklo_epi32(b10, b14);
  const __m256i c13 = _mm256_unpackhi_epi32(b10, b14);
  const __m256i c14 = _mm256_unpacklo_epi32(b11, b15);
  const __m256i c15 = _mm256_unpackhi_epi32(b11, b15);
  r[0] = _mm256_unpacklo_epi64(c0, c8);
  r[1] = _mm256_unpackhi_epi64(c0, c8);
  r[2] = _mm256_unpacklo_epi64(c1, c9);
  r[3] = _mm256_unpackhi_epi64(c1, c9);
  r[4] = _mm256_unpacklo_epi64(c2, c10);
  r[5] = _mm256_unpackhi_epi64(c2, c10);
  r[6] = _mm256_unpacklo_epi64(c3, c11);
  r[7] = _mm256_unpackhi_epi64(c3, c11);
  r[8] = _mm256_unpacklo_epi64(c4, c12);
  r[9] = _mm256_unpackhi_epi64(c4, c12);
  r[10] = _mm256_unpacklo_epi64(c5, c13);
  r[11] = _mm256_unpackhi_epi64(c5, c13);
  r[12] = _mm256_unpacklo_epi64(c6, c14);
  r[13] = _mm256_unpackhi_epi64(c6, c14);
  r[14] = _mm256_unpacklo_epi64(c7, c15);
  r[15] = _mm256_unpackhi_epi64(c7, c15);
}

// pshufb masks: from kShift + s, byte i of the result is byte s + i of the
// source, or 0 past its end.
alignas(32) constexpr unsigned char kShift[32] = {
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// Bytes [start, start + 16) of a lane's `size` bytes (size >= 16), zeros past
// the end: the last 16 bytes are loaded and shifted down, so nothing is read
// outside the text and no length decides a branch.
inline __m128i LoadBlock(const unsigned char* text, std::size_t size, std::size_t start) noexcept {
  const std::size_t at = start < size - kBlock ? start : size - kBlock;
  const std::size_t shift = start - at < kBlock ? start - at : kBlock;
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  return _mm_shuffle_epi8(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kShift + shift)));
}

// n bytes, 0 < n < 16, in fixed-size copies that may overlap: no call.
inline void CopyShort(unsigned char* to, const unsigned char* from, std::size_t n) noexcept {
  if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else {
    *to = *from;
  }
}

}  // namespace

void EncodeLanesAvx2(const LaneItem* items, std::size_t count, const unsigned char* keyBytes,
                     const char* end) noexcept {
  // Texts under 16 bytes are copied out first, so that every lane can load
  // whole blocks; lanes without an item encode zeros that nobody reads.
  alignas(16) unsigned char shortTexts[kLanes][kBlock] = {};
  const unsigned char* text[kLanes];
  std::size_t size[kLanes];
  alignas(32) unsigned char seeds[kLanes] = {};
  std::size_t longest = 0;
  for (std::size_t j = 0; j < kLanes; ++j) {
    text[j] = shortTexts[j];
    size[j] = kBlock;
    if (j >= count) continue;
    seeds[j] = items[j].seed;
    if (items[j].size > longest) longest = items[j].size;
    if (items[j].size >= kBlock) {
      text[j] = items[j].text;
      size[j] = items[j].size;
    } else if (items[j].size > 0) {
      CopyShort(shortTexts[j], items[j].text, items[j].size);
    }
  }

  alignas(32) char rows[kLanes][kRowSize];
  const __m256i ones = _mm256_set1_epi8(-1);
  const __m256i lowNibble = _mm256_set1_epi8(0x0F);
  const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                                          'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                                          '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  __m256i value = _mm256_load_si256(reinterpret_cast<const __m256i*>(seeds));
  for (std::size_t start = 0; start < longest; start += kBlock) {
    // r[j]: lane j's block in the low half, lane j + 16's in the high half.
    __m256i r[16];
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#endif
    for (std::size_t j = 0; j < 16; ++j) {
      r[j] = _mm256_set_m128i(LoadBlock(text[j + 16], size[j + 16], start),
                              LoadBlock(text[j], size[j], start));
    }
    Transpose16x16(r);
    // One step of every chain per column: (value + byte) mod 255 in 8 bits.
    // With t the wrapped sum, the result is t + 1 where the sum reached 256
    // and 0 where it is exactly 255; adding a byte 255 as 0 keeps 255 + 255
    // from coming out as 255.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#endif
    for (std::size_t p = 0; p < kBlock; ++p) {
      const __m256i byte = _mm256_sub_epi8(r[p], _mm256_cmpeq_epi8(r[p], ones));
      const __m256i sum = _mm256_add_epi8(value, byte);
      const __m256i saturated = _mm256_adds_epu8(value, byte);
      const __m256i reduced = _mm256_sub_epi8(sum, _mm256_cmpeq_epi8(saturated, ones));
      value = _mm256_xor_si256(reduced, _mm256_set1_epi8(static_cast<char>(keyBytes[start + p])));
      r[p] = value;
    }
    Transpose16x16(r);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 16
#endif
    for (std::size_t j = 0; j < 16; ++j) {
      const __m256i high =
          _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(r[j], 4), lowNibble));
      const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(r[j], lowNibble));
      const __m256i first = _mm256_unpacklo_epi8(high, low);
      const __m256i second = _mm256_unpackhi_epi8(high, low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[j] + 2 + 2 * start),
                          _mm256_permute2x128_si256(first, second, 0x20));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows[j + 16] + 2 + 2 * start),
                          _mm256_permute2x128_si256(first, second, 0x31));
    }
  }

  // Every lane's row goes out in the same number of whole pieces, so that no
  // item's length decides a branch. A row's pieces run past its item into
  // the items after it, which the lanes after it (and the calls after this
  // one) write over; only where the pieces would pass `end` is the row
  // copied exactly.
  constexpr char kDigits[] = "0123456789ABCDEF";
  const std::size_t pieces = (2 + 2 * longest + 31) / 32;
  for (std::size_t j = 0; j < count; ++j) {
    char* out = items[j].out;
    rows[j][0] = kDigits[items[j].seed >> 4];
    rows[j][1] = kDigits[items[j].seed & 15];
    const std::size_t n = 2 + 2 * items[j].size;
    if (static_cast<std::size_t>(end - out) >= 32 * pieces) {
      for (std::size_t k = 0; k < pieces; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k),
                            _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[j] + 32 * k)));
      }
    } else {
      std::memcpy(out, rows[j], n);
    }
  }
}

}  // namespace varnok::detail
