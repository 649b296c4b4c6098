// Every start value's chain of a chunk at once, 16 to a register with
// WebAssembly SIMD: the SSE2 kernel's scheme, for the WebAssembly build,
// which is compiled with -msimd128.
#include <wasm_simd128.h>

#include <cstddef>

#include "chunk_chains.hpp"

namespace varnok::detail {
namespace {

// (value + byte) mod 255 in 8 bits: with t the wrapped sum, t + 1 where the
// sum reached 256, 0 where it is exactly 255. The byte is already reduced,
// so 255 + 255 never occurs.
template <std::size_t G>
void Advance(unsigned char* values, const unsigned char* reduced, const unsigned char* keys,
             std::size_t count) noexcept {
  v128_t v[G];
  for (std::size_t g = 0; g < G; ++g) v[g] = wasm_v128_load(values + 16 * g);
  const v128_t ones = wasm_i8x16_splat(-1);
  for (std::size_t k = 0; k < count; ++k) {
    const v128_t byte = wasm_u8x16_splat(reduced[k]);
    const v128_t key = wasm_u8x16_splat(keys[k]);
    for (std::size_t g = 0; g < G; ++g) {
      const v128_t sum = wasm_i8x16_add(v[g], byte);
      const v128_t saturated = wasm_u8x16_add_sat(v[g], byte);
      v[g] = wasm_v128_xor(wasm_i8x16_sub(sum, wasm_i8x16_eq(saturated, ones)), key);
    }
  }
  for (std::size_t g = 0; g < G; ++g) wasm_v128_store(values + 16 * g, v[g]);
}

}  // namespace

void AdvanceChainsWasm(unsigned char* values, std::size_t groups, const unsigned char* reduced,
                       const unsigned char* keys, std::size_t count) noexcept {
  // A fixed number of registers each, so that the chains stay in them.
  switch (groups) {
    case 1:
      Advance<1>(values, reduced, keys, count);
      return;
    case 2:
      Advance<2>(values, reduced, keys, count);
      return;
    case 3:
      Advance<3>(values, reduced, keys, count);
      return;
    case 4:
      Advance<4>(values, reduced, keys, count);
      return;
    case 5:
      Advance<5>(values, reduced, keys, count);
      return;
    case 6:
      Advance<6>(values, reduced, keys, count);
      return;
    case 7:
      Advance<7>(values, reduced, keys, count);
      return;
    case 8:
      Advance<8>(values, reduced, keys, count);
      return;
    case 9:
      Advance<9>(values, reduced, keys, count);
      return;
    case 10:
      Advance<10>(values, reduced, keys, count);
      return;
    case 11:
      Advance<11>(values, reduced, keys, count);
      return;
    case 12:
      Advance<12>(values, reduced, keys, count);
      return;
    case 13:
      Advance<13>(values, reduced, keys, count);
      return;
    case 14:
      Advance<14>(values, reduced, keys, count);
      return;
    case 15:
      Advance<15>(values, reduced, keys, count);
      return;
    case 16:
      Advance<16>(values, reduced, keys, count);
      return;
    default:
      return;
  }
}

}  // namespace varnok::detail
