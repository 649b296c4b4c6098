// Decoder blocks of 16 pairs with WebAssembly SIMD: the SSE2 kernel's
// scheme, for the WebAssembly build, which is compiled with -msimd128 (every
// engine that runs the module has it, so nothing is checked at run time).
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode_blocks.hpp"

namespace varnok::detail {
namespace {

constexpr std::size_t kBlock = 16;

// Digit values of 16 characters, and in `valid` 0xFF where a character is a
// hex digit of either case.
v128_t Nibbles(v128_t c, v128_t& valid) noexcept {
  const v128_t digit = wasm_i8x16_sub(c, wasm_i8x16_splat('0'));
  const v128_t isDigit = wasm_u8x16_le(digit, wasm_i8x16_splat(9));
  const v128_t letter =
      wasm_i8x16_sub(wasm_v128_or(c, wasm_i8x16_splat(0x20)), wasm_i8x16_splat('a'));
  const v128_t isLetter = wasm_u8x16_le(letter, wasm_i8x16_splat(5));
  valid = wasm_v128_or(isDigit, isLetter);
  return wasm_v128_bitselect(digit, wasm_i8x16_add(letter, wasm_i8x16_splat(10)), isDigit);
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
                    v128_t& values, v128_t& result) noexcept {
  v128_t validLow;
  v128_t validHigh;
  const v128_t low = Nibbles(wasm_v128_load(src), validLow);
  const v128_t high = Nibbles(wasm_v128_load(src + 16), validHigh);
  if (!wasm_i8x16_all_true(wasm_v128_and(validLow, validHigh))) return false;
  // The first and the second digit of each pair, in pair order.
  const v128_t first =
      wasm_i8x16_shuffle(low, high, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  const v128_t second =
      wasm_i8x16_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  values = wasm_v128_or(wasm_i8x16_shl(first, 4), second);
  // Each pair is taken against the one before it; the first against the
  // carried value.
  const v128_t before =
      wasm_i8x16_shuffle(wasm_u8x16_splat(static_cast<std::uint8_t>(previous)), values, 0, 16, 17,
                         18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
  v128_t keyBytes;
  if (cursor + kBlock <= key.readable) {
    keyBytes = wasm_v128_load(key.data + cursor);
  } else {
    alignas(16) unsigned char wrapped[kBlock];
    GatherKeyBytes(key, cursor, wrapped, kBlock);
    keyBytes = wasm_v128_load(wrapped);
  }
  // byte = t - previous when t > previous, else t + 255 - previous (one
  // less, modulo 256); a result of 0 becomes 255.
  const v128_t t = wasm_v128_xor(values, keyBytes);
  const v128_t notAbove = wasm_u8x16_le(t, before);
  const v128_t bytes = wasm_i8x16_add(wasm_i8x16_sub(t, before), notAbove);
  result = wasm_v128_or(bytes, wasm_i8x16_eq(bytes, wasm_i8x16_splat(0)));
  return true;
}

}  // namespace

bool DecodeLastBlockWasm(const char* pairs, unsigned previous, std::size_t cursor,
                         const KeyRing& key, unsigned char* out, unsigned& last) noexcept {
  v128_t values;
  v128_t result;
  if (!DecodeOneBlock(pairs, previous, cursor, key, values, result)) return false;
  wasm_v128_store(out, result);
  last = wasm_u8x16_extract_lane(values, 15);
  return true;
}

void DecodeTailWasm(const char* pairs, std::size_t count, const KeyRing& key, DecodeState& state,
                    unsigned char* out) noexcept {
  // The pairs after "00" padding on the stack: a block that reads nothing
  // past the text.
  alignas(16) char padded[2 * kBlock];
  wasm_v128_store(padded, wasm_i8x16_splat('0'));
  wasm_v128_store(padded + 16, wasm_i8x16_splat('0'));
  CopyShort(padded, pairs, 2 * count);
  v128_t values;
  v128_t result;
  if (!DecodeOneBlock(padded, state.previous, state.cursor, key, values, result)) {
    DecodePairsPlain(pairs, count, key, state, out);
    return;
  }
  alignas(16) unsigned char bytes[kBlock];
  wasm_v128_store(bytes, result);
  alignas(16) unsigned char value[kBlock];
  wasm_v128_store(value, values);
  CopyShort(reinterpret_cast<char*>(out), reinterpret_cast<const char*>(bytes), count);
  state.previous = value[count - 1];
  state.current = state.previous;
  state.cursor += count;
  if (state.cursor >= key.period) state.cursor -= key.period;
}

std::size_t DecodeBlocksWasm(const char* pairs, std::size_t count, const KeyRing& key,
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
    v128_t values;
    v128_t result;
    if (!DecodeOneBlock(src, previous, cursor, ring, values, result)) {
      state = {previous, current, cursor};
      DecodePairsPlain(src, kBlock, ring, state, out + done);
      previous = state.previous;
      current = state.current;
      cursor = state.cursor;
      continue;
    }
    wasm_v128_store(out + done, result);
    previous = wasm_u8x16_extract_lane(values, 15);
    current = previous;
    cursor += kBlock;
    if (cursor >= ring.period) cursor -= ring.period;
  }
  state = {previous, current, cursor};
  return done;
}

}  // namespace varnok::detail
