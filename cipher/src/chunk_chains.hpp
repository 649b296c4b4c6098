// The chains of one chunk from every start value at once, as the chunked
// encoder runs them until they meet. The kernels are compiled with extra
// instruction sets, so this header holds no inline function.
#pragma once

#include <cstddef>

namespace varnok::detail {

// Steps the chain values values[0 .. 32 * groups) (AVX2) or
// values[0 .. 16 * groups) (SSE2, WebAssembly SIMD), groups <= 8 (16), over `count` text bytes
// already reduced mod 255 (a byte 255 given as 0), with key bytes
// keys[0..count). `values` is aligned to 32 bytes.
void AdvanceChainsAvx2(unsigned char* values, std::size_t groups, const unsigned char* reduced,
                       const unsigned char* keys, std::size_t count) noexcept;
void AdvanceChainsSse2(unsigned char* values, std::size_t groups, const unsigned char* reduced,
                       const unsigned char* keys, std::size_t count) noexcept;
void AdvanceChainsWasm(unsigned char* values, std::size_t groups, const unsigned char* reduced,
                       const unsigned char* keys, std::size_t count) noexcept;

}  // namespace varnok::detail
