// Decoder blocks of 32 pairs with AVX2. Compiled with -mavx2 and called only
// once the processor has been seen to support it.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "decode_blocks.hpp"

namespace varnok::detail {
namespace {

constexpr std::size_t kBlock = 32;

// Digit values of 32 characters, and in `valid` 0xFF where a character is a
// hex digit of either case.
__m256i Nibbles(__m256i c, __m256i& valid) noexcept {
  const __m256i digit = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  valid = _mm256_or_si256(isDigit, isLetter);
  return _mm256_blendv_epi8(_mm256_add_epi8(letter, _mm256_set1_epi8(10)), digit, isDigit);
}

}  // namespace

std::size_t DecodeBlocksAvx2(const char* pairs, std::size_t count, const KeyRing& key,
                             DecodeState& state, unsigned char* out) noexcept {
  const __m256i weights = _mm256_set1_epi16(0x0110);  // high digit * 16 + low digit
  std::size_t done = 0;
  for (; count - done >= kBlock; done += kBlock) {
    const char* src = pairs + 2 * done;
    __m256i validLow;
    __m256i validHigh;
    const __m256i low =
        Nibbles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)), validLow);
    const __m256i high =
        Nibbles(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32)), validHigh);
    if (_mm256_movemask_epi8(_mm256_and_si256(validLow, validHigh)) != -1) {
      DecodePairsPlain(src, kBlock, key, state, out + done);
      continue;
    }
    const __m256i current =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_maddubs_epi16(low, weights),
                                                     _mm256_maddubs_epi16(high, weights)),
                                 0xD8);
    // Each pair is taken against the one before it; the first against the
    // carried value.
    const __m256i shifted =
        _mm256_alignr_epi8(current, _mm256_permute2x128_si256(current, current, 0x08), 15);
    const __m256i previous = _mm256_or_si256(
        shifted, _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(state.previous))));

    __m256i keyBytes;
    if (state.cursor + kBlock <= key.readable) {
      keyBytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(key.data + state.cursor));
    } else {
      alignas(32) unsigned char wrapped[kBlock];
      std::size_t c = state.cursor;
      for (unsigned char& b : wrapped) {
        b = key.data[c];
        if (++c == key.period) c = 0;
      }
      keyBytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(wrapped));
    }

    // byte = t - previous when t > previous, else t + 255 - previous (one
    // less, modulo 256); a result of 0 becomes 255.
    const __m256i t = _mm256_xor_si256(current, keyBytes);
    const __m256i notAbove = _mm256_cmpeq_epi8(_mm256_max_epu8(t, previous), previous);
    const __m256i bytes = _mm256_add_epi8(_mm256_sub_epi8(t, previous), notAbove);
    const __m256i result = _mm256_or_si256(bytes, _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), result);

    const auto last = static_cast<unsigned>(_mm256_extract_epi8(current, 31)) & 0xFFU;
    state.previous = last;
    state.current = last;
    state.cursor += kBlock;
    if (state.cursor >= key.period) state.cursor -= key.period;
  }
  return done;
}

}  // namespace varnok::detail
