// The key as the cipher's loops walk it, shared by the encoder, the decoder
// and its block kernels. The kernels are compiled with extra instruction
// sets and include this header for KeyRing alone; keep it so that they call
// nothing else here: an inline function they called would be compiled for
// AVX2 as well, and that copy could be the one the linker keeps for everyone.
// The rest is inline because a short call's whole ring costs less than the
// calls to build it out of line.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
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
[[nodiscard]] inline std::size_t RepeatedPeriod(std::size_t keySize) noexcept {
  return (HeldKey::kMinPeriod + keySize - 1) / keySize * keySize;
}

// The key repeated from its first byte on, to fill all of `out`.
inline void RepeatKey(std::string_view key, std::span<unsigned char> out) noexcept {
  // Doubling from one copy keeps whole cycles at the start of every copy.
  std::size_t filled = std::min(key.size(), out.size());
  std::memcpy(out.data(), key.data(), filled);
  while (filled < out.size()) {
    const std::size_t copy = std::min(filled, out.size() - filled);
    std::memcpy(&out[filled], out.data(), copy);
    filled += copy;
  }
}

// The ring for one call, on the stack. A short key under a long text is
// repeated to whole cycles of at least HeldKey::kMinPeriod bytes, so that the
// loops are not dominated by their restarts and blocks load in place; a key
// that long is used in place, as is any key for a call that uses no more of
// it than its own length.
class StackRing {
 public:
  // `reach`: how many key positions the call uses, counting from 0.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): repeated_ is filled as needed
  StackRing(std::string_view key, std::size_t reach) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    if (key.size() >= HeldKey::kMinPeriod || reach <= key.size()) {
      ring_ = {bytes, key.size(), key.size()};
      return;
    }
    const std::size_t period = RepeatedPeriod(key.size());
    // No more than the call reaches; past `readable` the kernels gather.
    const std::size_t readable = std::min(period + HeldKey::kRepeatedStart, reach);
    RepeatKey(key, std::span(repeated_).first(readable));
    ring_ = {repeated_.data(), period, readable};
  }
  StackRing(const StackRing&) = delete;
  StackRing& operator=(const StackRing&) = delete;

  [[nodiscard]] const KeyRing& ring() const noexcept { return ring_; }

 private:
  // Written up to ring_.readable before any read; clearing it would cost
  // short texts more than their whole chain.
  std::array<unsigned char, 2 * HeldKey::kMinPeriod + HeldKey::kRepeatedStart>
      repeated_;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  KeyRing ring_;
};

// The ring of a key held by a streaming object: every position in place.
[[nodiscard]] inline KeyRing RingOf(const HeldKey& key) noexcept {
  return {key.data(), key.period(), key.readable()};
}

}  // namespace varnok::detail
