// Every start value's chain of a chunk at once, 32 to a register with
// AVX2. Compiled with -mavx2 and called only once the processor has been seen
// to support it.
#include <immintrin.h>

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
  __m256i v[G];
  for (std::size_t g = 0; g < G; ++g) {
    v[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(values) + g);
  }
  const __m256i ones = _mm256_set1_epi8(-1);
  for (std::size_t k = 0; k < count; ++k) {
    const __m256i byte = _mm256_set1_epi8(static_cast<char>(reduced[k]));
    const __m256i key = _mm256_set1_epi8(static_cast<char>(keys[k]));
    for (std::size_t g = 0; g < G; ++g) {
      const __m256i sum = _mm256_add_epi8(v[g], byte);
      const __m256i saturated = _mm256_adds_epu8(v[g], byte);
      v[g] = _mm256_xor_si256(_mm256_sub_epi8(sum, _mm256_cmpeq_epi8(saturated, ones)), key);
    }
  }
  for (std::size_t g = 0; g < G; ++g) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(values) + g, v[g]);
  }
}

}  // namespace

void AdvanceChainsAvx2(unsigned char* values, std::size_t groups, const unsigned char* reduced,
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
    default:
      return;
  }
}

}  // namespace varnok::detail
