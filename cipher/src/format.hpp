// Pieces of the cipher text format that the encoder and decoder share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok::detail {

// An empty key has a cycle of length 0, so every position falls back to the
// first character of the fallback key. That is the same as a one-byte key
// holding that character, which lets both directions index keys uniformly.
[[nodiscard]] inline std::string_view EffectiveKey(std::string_view key) noexcept {
  return key.empty() ? FallbackKey().substr(0, 1) : key;
}

// "000102...FEFF": the two uppercase digits of byte v start at 2 * v.
inline constexpr std::array<char, 512> kHexPairs = [] {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::array<char, 512> table{};
  for (std::size_t v = 0; v < 256; ++v) {
    table[2 * v] = digits[v >> 4];
    table[2 * v + 1] = digits[v & 15];
  }
  return table;
}();

inline constexpr std::uint8_t kNotHex = 0xFF;

// Digit value of a hexadecimal character in either case, kNotHex otherwise.
inline constexpr std::array<std::uint8_t, 256> kHexDigit = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kNotHex);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::uint8_t>(c - 'a' + 10);
  return table;
}();

inline constexpr int kInvalidPair = -1;

// Value of a pair of up to two characters: one or two hex digits, where a
// zero byte ends the pair early. kInvalidPair for anything else.
[[nodiscard]] inline int ReadPair(std::string_view pair) noexcept {
  if (pair.empty()) return kInvalidPair;
  const std::uint8_t high = kHexDigit[static_cast<unsigned char>(pair[0])];
  if (high == kNotHex) return kInvalidPair;
  if (pair.size() == 1 || pair[1] == '\0') return high;
  const std::uint8_t low = kHexDigit[static_cast<unsigned char>(pair[1])];
  if (low == kNotHex) return kInvalidPair;
  return high * 16 + low;
}

}  // namespace varnok::detail
