// The encoder's chain: what encoding shares between the one-shot calls and
// the Encoder, none of which allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "key_ring.hpp"
#include "varnok/cipher.hpp"

namespace varnok::detail {

// A text of a few runs of the repeated key gains less than the repeating
// costs; a shorter one uses the key in place.
constexpr std::size_t kWorthRepeating = 2 * HeldKey::kMinPeriod;

// How far into the key ring a text of this length reaches, for StackRing.
[[nodiscard]] inline std::size_t KeyReach(std::size_t textLength) noexcept {
  return textLength > kWorthRepeating ? textLength : 0;
}

// Where the chain stands between two pieces of text.
struct Chain {
  unsigned value;      // the last cipher value
  std::size_t cursor;  // position in the key cycles of the next byte
};

// Encodes text[0..count) onward from `chain`, 2 * count digits at `out`.
void EncodePiece(const unsigned char* text, std::size_t count, const KeyRing& key, Chain& chain,
                 char* out) noexcept;

// The seed pair and the text's pairs at `out`, which holds 2 + 2m characters.
void EncodeDirect(std::string_view text, const KeyRing& key, std::uint8_t seed, char* out) noexcept;

}  // namespace varnok::detail
