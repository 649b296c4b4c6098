// Short texts side by side with WebAssembly SIMD, one per 8-bit lane, 16 at
// a time: the SSE2 kernel's scheme, for the WebAssembly build, which is
// compiled with -msimd128.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "batch_lanes.hpp"

namespace varnok::detail {
namespace {

constexpr std::size_t kLanes = kWasmLanes;
constexpr std::size_t kBlock = 16;  // text bytes of a lane per block

// The interleaving steps of a 16x16 byte transpose: the low or high halves
// of a and b, 1, 2, 4 or 8 bytes at a time.
inline v128_t Low8(v128_t a, v128_t b) noexcept {
  return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline v128_t High8(v128_t a, v128_t b) noexcept {
  return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
inline v128_t Low16(v128_t a, v128_t b) noexcept {
  return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11);
}
inline v128_t High16(v128_t a, v128_t b) noexcept {
  return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
}
inline v128_t Low32(v128_t a, v128_t b) noexcept { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); }
inline v128_t High32(v128_t a, v128_t b) noexcept { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); }
inline v128_t Low64(v128_t a, v128_t b) noexcept { return wasm_i64x2_shuffle(a, b, 0, 2); }
inline v128_t High64(v128_t a, v128_t b) noexcept { return wasm_i64x2_shuffle(a, b, 1, 3); }

// Transposes 16 rows of 16 bytes so that r[k] holds what was column k.
inline void Transpose16x16(v128_t (&r)[16]) noexcept {
  v128_t a[16];
  for (std::size_t i = 0; i < 8; ++i) {
    a[2 * i] = Low8(r[2 * i], r[2 * i + 1]);
    a[2 * i + 1] = High8(r[2 * i], r[2 * i + 1]);
  }
  v128_t b[16];
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t q = 4 * i;
    b[q] = Low16(a[q], a[q + 2]);
    b[q + 1] = High16(a[q], a[q + 2]);
    b[q + 2] = Low16(a[q + 1], a[q + 3]);
    b[q + 3] = High16(a[q + 1], a[q + 3]);
  }
  v128_t c[16];
  for (std::size_t i = 0; i < 2; ++i) {
    const std::size_t q = 8 * i;
    for (std::size_t j = 0; j < 4; ++j) {
      c[q + 2 * j] = Low32(b[q + j], b[q + j + 4]);
      c[q + 2 * j + 1] = High32(b[q + j], b[q + j + 4]);
    }
  }
  for (std::size_t j = 0; j < 8; ++j) {
    r[2 * j] = Low64(c[j], c[j + 8]);
    r[2 * j + 1] = High64(c[j], c[j + 8]);
  }
}

// Uppercase hex digits of 16 values 0..15.
inline v128_t Digits(v128_t nibbles) noexcept {
  const v128_t digits = wasm_i8x16_const('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                         'C', 'D', 'E', 'F');
  return wasm_i8x16_swizzle(digits, nibbles);
}

// Copies n bytes, n <= 2 * kLaneTextMax, in fixed-size pieces that may
// overlap: a call to copy a length that varies from item to item costs
// more here than a whole lane's chain.
inline void CopySmall(void* to, const void* from, std::size_t n) noexcept {
  auto* dst = static_cast<unsigned char*>(to);
  const auto* src = static_cast<const unsigned char*>(from);
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 < n; i += 16) wasm_v128_store(dst + i, wasm_v128_load(src + i));
    wasm_v128_store(dst + n - 16, wasm_v128_load(src + n - 16));
  } else if (n >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + n - 8, src + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(dst, src, 4);
    std::memcpy(dst + n - 4, src + n - 4, 4);
  } else if (n >= 2) {
    std::memcpy(dst, src, 2);
    std::memcpy(dst + n - 2, src + n - 2, 2);
  } else if (n == 1) {
    *dst = *src;
  }
}

}  // namespace

void EncodeLanesWasm(const LaneItem* items, std::size_t count, const unsigned char* keyBytes,
                     const char* /*end*/) noexcept {
  // Each lane's text, padded to whole blocks.
  alignas(16) unsigned char texts[kLanes][kLaneTextMax] = {};
  alignas(16) unsigned char seeds[kLanes] = {};
  std::size_t longest = 0;
  for (std::size_t j = 0; j < count; ++j) {
    seeds[j] = items[j].seed;
    if (items[j].size > longest) longest = items[j].size;
    CopySmall(texts[j], items[j].text, items[j].size);
  }

  alignas(16) char rows[kLanes][2 * kLaneTextMax];
  const v128_t ones = wasm_i8x16_splat(-1);
  const v128_t lowNibble = wasm_i8x16_splat(0x0F);
  v128_t value = wasm_v128_load(seeds);
  for (std::size_t start = 0; start < longest; start += kBlock) {
    v128_t r[16];
    for (std::size_t j = 0; j < kLanes; ++j) r[j] = wasm_v128_load(texts[j] + start);
    Transpose16x16(r);
    // (value + byte) mod 255 in 8 bits, as the SSE2 kernel does it: a byte
    // 255 counts as 0, and a sum that reached 255 gets one more.
    for (std::size_t p = 0; p < kBlock; ++p) {
      const v128_t byte = wasm_i8x16_sub(r[p], wasm_i8x16_eq(r[p], ones));
      const v128_t sum = wasm_i8x16_add(value, byte);
      const v128_t saturated = wasm_u8x16_add_sat(value, byte);
      const v128_t reduced = wasm_i8x16_sub(sum, wasm_i8x16_eq(saturated, ones));
      value = wasm_v128_xor(reduced, wasm_u8x16_splat(keyBytes[start + p]));
      r[p] = value;
    }
    Transpose16x16(r);
    for (std::size_t j = 0; j < kLanes; ++j) {
      const v128_t high = Digits(wasm_u8x16_shr(r[j], 4));
      const v128_t low = Digits(wasm_v128_and(r[j], lowNibble));
      wasm_v128_store(rows[j] + 2 * start, Low8(high, low));
      wasm_v128_store(rows[j] + 2 * start + 16, High8(high, low));
    }
  }

  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t j = 0; j < count; ++j) {
    char* out = items[j].out;
    out[0] = kDigits[items[j].seed >> 4];
    out[1] = kDigits[items[j].seed & 15];
    CopySmall(out + 2, rows[j], 2 * items[j].size);
  }
}

}  // namespace varnok::detail
