// Decoder blocks of 16 pairs with SSE2. Compiled with -msse2; on x86-64 that
// is the baseline, on 32-bit x86 it is called only once the processor has
// been seen to support it.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode_blocks.hpp"

namespace varnok::detail {
namespace {

constexpr std::size_t kBlock = 16;

// Digit values of 16 characters, and in `valid` 0xFF where a character is a
// hex digit of either case.
__m128i Nibbles(__m128i c, __m128i& valid) noexcept {
  const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  valid = _mm_or_si128(isDigit, isLetter);
  return _mm_or_si128(_mm_and_si128(isDigit, digit),
                      _mm_andnot_si128(isDigit, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// Eight pairs of digit values to their bytes, one per 16-bit lane.
__m128i PairValues(__m128i nibbles) noexcept {
  return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(nibbles, 4), _mm_srli_epi16(nibbles, 8)),
                       _mm_set1_epi16(0x00FF));
}

// Copies n bytes, 2 <= n < 2 * kBlock, as two fixed-size copies that may
// overlap: no call and no loop for a length that varies from item to item.
void CopyShort(char* to, const char* from, std::size_t n) noexcept {
  if (n >= 16) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(to, from, 2);
    std::memcpy(to + n - 2, from + n - 2, 2);
  } else if (n == 1) {
    *to = *from;
  }
}

// One block of 16 pairs at `src`, the first taken against `previous`, with
// key bytes from ring position `cursor`: false when a character is not a hex
// digit, otherwise the pairs' values and their text bytes.
bool DecodeOneBlock(const char* src, unsigned previous, std::size_t cursor, const KeyRing& key,
                    __m128i& values, __m128i& result) noexcept {
  __m128i validLow;
  __m128i validHigh;
  const __m128i low = Nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), validLow);
  const __m128i high =
      Nibbles(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), validHigh);
  if (_mm_movemask_epi8(_mm_and_si128(validLow, validHigh)) != 0xFFFF) return false;
  values = _mm_packus_epi16(PairValues(low), PairValues(high));
  // Each pair is taken against the one before it; the first against the
  // carried value.
  const __m128i before =
      _mm_or_si128(_mm_slli_si128(values, 1), _mm_cvtsi32_si128(static_cast<int>(previous)));
  __m128i keyBytes;
  if (cursor + kBlock <= key.readable) {
    keyBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data + cursor));
  } else {
    alignas(16) unsigned char wrapped[kBlock];
    GatherKeyBytes(key, cursor, wrapped, kBlock);
    keyBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(wrapped));
  }
  // byte = t - previous when t > previous, else t + 255 - previous (one
  // less, modulo 256); a result of 0 becomes 255.
  const __m128i t = _mm_xor_si128(values, keyBytes);
  const __m128i notAbove = _mm_cmpeq_epi8(_mm_max_epu8(t, before), before);
  const __m128i bytes = _mm_add_epi8(_mm_sub_epi8(t, before), notAbove);
  result = _mm_or_si128(bytes, _mm_cmpeq_epi8(bytes, _mm_setzero_si128()));
  return true;
}

}  // namespace

bool DecodeLastBlockSse2(const char* pairs, unsigned previous, std::size_t cursor,
                         const KeyRing& key, unsigned char* out, unsigned& last) noexcept {
  __m128i values;
  __m128i result;
  if (!DecodeOneBlock(pairs, previous, cursor, key, values, result)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), result);
  last = static_cast<unsigned>(_mm_extract_epi16(values, 7)) >> 8;
  return true;
}

void DecodeTailSse2(const char* pairs, std::size_t count, const KeyRing& key, DecodeState& state,
                    unsigned char* out) noexcept {
  // The pairs after "00" padding on the stack: a block that reads nothing
  // past the text.
  alignas(16) char padded[2 * kBlock];
  _mm_store_si128(reinterpret_cast<__m128i*>(padded), _mm_set1_epi8('0'));
  _mm_store_si128(reinterpret_cast<__m128i*>(padded + 16), _mm_set1_epi8('0'));
  CopyShort(padded, pairs, 2 * count);
  __m128i values;
  __m128i result;
  if (!DecodeOneBlock(padded, state.previous, state.cursor, key, values, result)) {
    DecodePairsPlain(pairs, count, key, state, out);
    return;
  }
  alignas(16) unsigned char bytes[kBlock];
  _mm_store_si128(reinterpret_cast<__m128i*>(bytes), result);
  alignas(16) unsigned char value[kBlock];
  _mm_store_si128(reinterpret_cast<__m128i*>(value), values);
  CopyShort(reinterpret_cast<char*>(out), reinterpret_cast<const char*>(bytes), count);
  state.previous = value[count - 1];
  state.current = state.previous;
  state.cursor += count;
  if (state.cursor >= key.period) state.cursor -= key.period;
}

std::size_t DecodeBlocksSse2(const char* pairs, std::size_t count, const KeyRing& key,
                             DecodeState& state, unsigned char* out) noexcept {
  // Kept in locals: stores through `out` could otherwise alias them and
  // force a reload in every block.
  const KeyRing ring = key;
  std::size_t cursor = state.cursor;
  unsigned previous = state.previous;
  unsigned current = state.current;
  std::size_t done = 0;
  for (; count - done >= kBlock; done += kBlock) {
    const char* src = pairs + 2 * done;
    __m128i values;
    __m128i result;
    if (!DecodeOneBlock(src, previous, cursor, ring, values, result)) {
      state = {previous, current, cursor};
      DecodePairsPlain(src, kBlock, ring, state, out + done);
      previous = state.previous;
      current = state.current;
      cursor = state.cursor;
      continue;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), result);
    previous = static_cast<unsigned>(_mm_extract_epi16(values, 7)) >> 8;
    current = previous;
    cursor += kBlock;
    if (cursor >= ring.period) cursor -= ring.period;
  }
  state = {previous, current, cursor};
  return done;
}

}  // namespace varnok::detail
