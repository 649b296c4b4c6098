// Lenient decoding resumed anywhere in a cipher text: the value pairs of one
// long cipher text decoded in blocks, each on its own thread if need be.
//
// After any readable value pair, all that decoding carries on is that
// pair's value and the key position. So a block of value pairs depends on
// the blocks before it only up to its own first readable pair: scan each
// block for its last readable value (LastReadableValue, needing nothing
// else), chain the blocks' points in order (PointAfter, a few operations a
// block), and decode every block from its point (BlockDecoder), in any
// order. The bytes are exactly DecodeText's.
//
// Only whole value pairs are decoded here: the seed pair (read it as
// DecodeText does and start from StartOf), and the pairs after it, the odd
// last character of an odd length left out. A cipher text of three
// characters or fewer holds no whole value pair; DecodeText covers it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {

// Where lenient decoding stands before a value pair.
struct DecodePoint {
  unsigned previous = 0;    // the value the pair's byte is taken against
  unsigned current = 0;     // the last readable value pair's value, 0 before any
  std::uint64_t pairs = 0;  // value pairs before it: its key position
  friend bool operator==(const DecodePoint&, const DecodePoint&) = default;
};

// Before the first value pair of a cipher text whose seed pair reads as
// `seed`.
[[nodiscard]] constexpr DecodePoint StartOf(unsigned seed) noexcept { return {seed, 0, 0}; }

// The value of the last readable pair among the whole pairs of `pairs`
// (value pairs, 2 characters each; an odd last character is not looked
// at), or nullopt when none of them is readable.
[[nodiscard]] std::optional<unsigned> LastReadableValue(std::string_view pairs) noexcept;

// The point after `count` value pairs that began at `before`, whose last
// readable value is `last` (LastReadableValue of them).
[[nodiscard]] constexpr DecodePoint PointAfter(DecodePoint before, std::uint64_t count,
                                               std::optional<unsigned> last) noexcept {
  if (count == 0) return before;
  const unsigned value = last ? *last : before.current;
  return {value, value, before.pairs + count};
}

// Decodes blocks of value pairs under one key.
class BlockDecoder {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  explicit BlockDecoder(std::string_view key);

  // Decodes the whole value pairs `pairs` (2n characters) that stand at
  // `at` into out[0..n) and returns the point after them. Throws
  // std::invalid_argument when `pairs` has an odd length or `out` holds
  // fewer than n bytes, and nothing else.
  [[nodiscard]] DecodePoint Decode(std::string_view pairs, DecodePoint at,
                                   std::span<char> out) const;

 private:
  detail::HeldKey key_;
};

}  // namespace varnok
