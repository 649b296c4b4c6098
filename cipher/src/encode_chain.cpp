// The encoder's chain, apart from everything that allocates or throws.
#include "encode_chain.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "format.hpp"
#include "key_ring.hpp"
#include "seed.hpp"
#include "varnok/cipher.hpp"

// GCC's path splitting turns the encoder's select into a branch, which
// random text mispredicts half the time; kept whole, the select is a cmov.
#if defined(__GNUC__) && !defined(__clang__)
#define VARNOK_KEEP_SELECTS __attribute__((optimize("no-split-paths")))
#else
#define VARNOK_KEEP_SELECTS
#endif

namespace varnok::detail {

namespace {

// For each text byte b, reduced mod 255 (255 is 0 mod 255): the byte as it is
// added, and 255 minus that, the chain value from which the sum wraps. Two
// loads cost fewer instructions than the test for 255 and the subtraction.
struct ByteTerms {
  std::array<unsigned char, 256> addend;
  std::array<unsigned char, 256> limit;
};

constexpr ByteTerms kByteTerms = [] {
  ByteTerms terms{};
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned reduced = b == 255 ? 0U : b;
    terms.addend[b] = static_cast<unsigned char>(reduced);
    terms.limit[b] = static_cast<unsigned char>(255 - reduced);
  }
  return terms;
}();

// Encodes `count` bytes with key bytes key[0..count) onto the chain value
// `value`, writing 2 * count digits at `out`; returns the last value.
VARNOK_KEEP_SELECTS unsigned EncodeRun(const unsigned char* text, const unsigned char* key,
                                       std::size_t count, unsigned value, char* out) noexcept {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
  for (std::size_t j = 0; j < count; ++j) {
    // (value + byte) mod 255 with the test on value itself, so that the
    // compare, both candidate sums and the select take two steps of the
    // chain's latency instead of three. The byte is reduced first: value
    // may itself be 255, and 255 + 255 must give 0.
    const unsigned byte = kByteTerms.addend[text[j]];
    const unsigned limit = kByteTerms.limit[text[j]];
    value = (value >= limit ? value - limit : value + byte) ^ key[j];
    std::memcpy(out + 2 * j, &kHexPairs[std::size_t{2} * value], 2);
  }
  return value;
}

}  // namespace

void EncodePiece(const unsigned char* text, std::size_t count, const KeyRing& key, Chain& chain,
                 char* out) noexcept {
  while (count > 0) {
    const std::size_t run = std::min(count, key.period - chain.cursor);
    chain.value = EncodeRun(text, key.data + chain.cursor, run, chain.value, out);
    text += run;
    out += 2 * run;
    count -= run;
    chain.cursor += run;
    if (chain.cursor == key.period) chain.cursor = 0;
  }
}

void EncodeDirect(std::string_view text, const KeyRing& key, std::uint8_t seed,
                  char* out) noexcept {
  Chain chain{seed, 0};
  std::memcpy(out, &kHexPairs[std::size_t{2} * seed], 2);
  EncodePiece(reinterpret_cast<const unsigned char*>(text.data()), text.size(), key, chain,
              out + 2);
}

}  // namespace varnok::detail

namespace varnok {

void EncodeTextIntoNoThrow(std::string_view text, std::string_view key,
                           std::span<char> out) noexcept {
  const detail::StackRing ring(detail::EffectiveKey(key), detail::KeyReach(text.size()));
  detail::EncodeDirect(text, ring.ring(), detail::DrawSeed(), out.data());
}

}  // namespace varnok
