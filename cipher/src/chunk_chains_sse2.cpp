// Every start value's chain of a chunk at once, 16 to a register with
// SSE2. Compiled with -msse2; on x86-64 that is the baseline, on 32-bit x86 it is
// called only once the processor has been seen to support it.
#include <emmintrin.h>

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
  __m128i v[G];
  for (std::size_t g = 0; g < G; ++g) {
    v[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(values) + g);
  }
  const __m128i ones = _mm_set1_epi8(-1);
  for (std::size_t k = 0; k < count; ++k) {
    const __m128i byte = _mm_set1_epi8(static_cast<char>(reduced[k]));
    const __m128i key = _mm_set1_epi8(static_cast<char>(keys[k]));
    for (std::size_t g = 0; g < G; ++g) {
      const __m128i sum = _mm_add_epi8(v[g], byte);
      const __m128i saturated = _mm_adds_epu8(v[g], byte);
      v[g] = _mm_xor_si128(_mm_sub_epi8(sum, _mm_cmpeq_epi8(saturated, ones)), key);
    }
  }
  for (std::size_t g = 0; g < G; ++g) {
    _mm_store_si128(reinterpret_cast<__m128i*>(values) + g, v[g]);
  }
}

}  // namespace

void AdvanceChainsSse2(unsigned char* values, std::size_t groups, const unsigned char* reduced,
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
