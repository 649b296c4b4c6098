// The key as the cipher's loops walk it, shared by the encoder, the decoder
// and its block kernels. The kernels are compiled with extra instruction
// sets and include this header, so it holds no inline function that they
// call: a copy built for AVX2 could otherwise be the one the linker keeps for
// everyone.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok::detail {

// Position c (0 <= c < period) uses byte data[c]; period is a whole number
// of key cycles. `readable` bytes may be loaded from data: at least every
// position the call uses (all of them when that is less than the period), so
// a block of key bytes from c is read in place when c + block <= readable
// and gathered, wrapping at the period, otherwise.
struct KeyRing {
  const unsigned char* data;
  std::size_t period;
  std::size_t readable;
};

// Whole cycles of an n-byte key (n < HeldKey::kMinPeriod) that make at least
// HeldKey::kMinPeriod bytes.
[[nodiscard]] std::size_t RepeatedPeriod(std::size_t keySize) noexcept;

// The key repeated from its first byte on, to fill all of `out`.
void RepeatKey(std::string_view key, std::span<unsigned char> out) noexcept;

// The ring for one call, on the stack. A short key under a long text is
// repeated to whole cycles of at least HeldKey::kMinPeriod bytes, so that the
// loops are not dominated by their restarts and blocks load in place; a key
// that long is used in place, as is any key for a call that uses no more of
// it than its own length.
class StackRing {
 public:
  // `reach`: how many key positions the call uses, counting from 0.
  StackRing(std::string_view key, std::size_t reach) noexcept;
  StackRing(const StackRing&) = delete;
  StackRing& operator=(const StackRing&) = delete;

  [[nodiscard]] const KeyRing& ring() const noexcept { return ring_; }

 private:
  // Written up to ring_.readable before any read; clearing it would cost
  // short texts more than their whole chain.
  std::array<unsigned char, 2 * HeldKey::kMinPeriod + HeldKey::kSlack>
      repeated_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  KeyRing ring_;
};

// The ring of a key held by a streaming object: every position in place.
[[nodiscard]] KeyRing RingOf(const HeldKey& key) noexcept;

}  // namespace varnok::detail
