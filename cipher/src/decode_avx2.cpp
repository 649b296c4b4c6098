// Decoder blocks of 32 pairs with AVX2. Compiled with -mavx2 and called only
// once the processor has been seen to support it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "decode_blocks.hpp"

namespace varnok::detail {
namespace {

constexpr std::size_t kBlock = 32;

// Digit values of 32 characters (meaningful where they are hex digits), and
// in `valid` a nonzero byte exactly where a character is a hex digit of
// either case. The high half of a character picks its class (3: digits,
// 4 and 6: letters), the low half says whether it is in range for it.
__m256i Nibbles(__m256i c, __m256i& valid) noexcept {
  const __m256i low = _mm256_and_si256(c, _mm256_set1_epi8(0x0F));
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), _mm256_set1_epi8(0x0F));
  // Bit 0: a digit; bit 1: a letter A-F or a-f.
  const __m256i classOfHigh = _mm256_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                               0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i classOfLow = _mm256_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                              1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  const __m256i letterOffset = _mm256_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  valid = _mm256_and_si256(_mm256_shuffle_epi8(classOfHigh, high),
                           _mm256_shuffle_epi8(classOfLow, low));
  return _mm256_add_epi8(low, _mm256_shuffle_epi8(letterOffset, high));
}

}  // namespace

std::size_t DecodeBlocksAvx2(const char* pairs, std::size_t count, const KeyRing& key,
                             DecodeState& state, unsigned char* out) noexcept {
  const __m256i weights = _mm256_set1_epi16(0x0110);  // high digit * 16 + low digit
  // The values of the last block, whose final byte is the previous value of
  // the next; `state` is brought up to date from it only when needed.
  __m256i last = _mm256_set1_epi8(static_cast<char>(state.previous));
  bool stateCurrent = true;
  // Kept in locals: stores through `out` could otherwise alias them and
  // force a reload in every block.
  const unsigned char* const keyData = key.data;
  const std::size_t period = key.period;
  const std::size_t readable = key.readable;
  std::size_t cursor = state.cursor;
  std::size_t done = 0;
  for (; count - done >= kBlock; done += kBlock) {
    const char* src = pairs + 2 * done;
    __m256i validLow;
    __m256i validHigh;
    const __m256i low =
        Nibbles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), validLow);
    const __m256i high =
        Nibbles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)), validHigh);
    const __m256i invalid =
        _mm256_cmpeq_epi8(_mm256_min_epu8(validLow, validHigh), _mm256_setzero_si256());
    if (_mm256_testz_si256(invalid, invalid) == 0) {
      if (!stateCurrent) {
        state.previous = static_cast<unsigned>(_mm256_extract_epi8(last, 31)) & 0xFFU;
        state.current = state.previous;
      }
      state.cursor = cursor;
      DecodePairsPlain(src, kBlock, key, state, out + done);
      cursor = state.cursor;
      last = _mm256_set1_epi8(static_cast<char>(state.previous));
      stateCurrent = true;
      continue;
    }
    const __m256i current =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_maddubs_epi16(low, weights),
                                                     _mm256_maddubs_epi16(high, weights)),
                                 0xD8);
    // Each pair is taken against the one before it; the first against the
    // last of the block before.
    const __m256i previous =
        _mm256_alignr_epi8(current, _mm256_permute2x128_si256(current, last, 0x03), 15);

    __m256i keyBytes;
    if (cursor + kBlock <= readable) {
      keyBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keyData + cursor));
    } else {
      alignas(32) unsigned char wrapped[kBlock];
      GatherKeyBytes(key, cursor, wrapped, kBlock);
      keyBytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(wrapped));
    }

    // byte = t - previous when t > previous, else t + 255 - previous (one
    // less, modulo 256); a result of 0 becomes 255.
    const __m256i t = _mm256_xor_si256(current, keyBytes);
    const __m256i notAbove = _mm256_cmpeq_epi8(_mm256_max_epu8(t, previous), previous);
    const __m256i bytes = _mm256_add_epi8(_mm256_sub_epi8(t, previous), notAbove);
    const __m256i result = _mm256_or_si256(bytes, _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), result);

    last = current;
    stateCurrent = false;
    cursor += kBlock;
    if (cursor >= period) cursor -= period;
  }
  if (!stateCurrent) {
    state.previous = static_cast<unsigned>(_mm256_extract_epi8(last, 31)) & 0xFFU;
    state.current = state.previous;
  }
  state.cursor = cursor;
  return done;
}

}  // namespace varnok::detail
