#include "key_ring.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "format.hpp"
#include "varnok/cipher.hpp"

namespace varnok::detail {

std::size_t RepeatedPeriod(std::size_t keySize) noexcept {
  return (HeldKey::kMinPeriod + keySize - 1) / keySize * keySize;
}

void RepeatKey(std::string_view key, std::span<unsigned char> out) noexcept {
  // Doubling from one copy keeps whole cycles at the start of every copy.
  std::size_t filled = std::min(key.size(), out.size());
  std::memcpy(out.data(), key.data(), filled);
  while (filled < out.size()) {
    const std::size_t copy = std::min(filled, out.size() - filled);
    std::memcpy(&out[filled], out.data(), copy);
    filled += copy;
  }
}

// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): repeated_ is filled as needed
StackRing::StackRing(std::string_view key, std::size_t reach) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
  if (key.size() >= HeldKey::kMinPeriod || reach <= key.size()) {
    ring_ = {bytes, key.size(), key.size()};
    return;
  }
  const std::size_t period = RepeatedPeriod(key.size());
  // No more than the call reaches; past `readable` the kernels gather.
  const std::size_t readable = std::min(period + HeldKey::kSlack, reach);
  RepeatKey(key, std::span(repeated_).first(readable));
  ring_ = {repeated_.data(), period, readable};
}

KeyRing RingOf(const HeldKey& key) noexcept { return {key.data(), key.period(), key.readable()}; }

}  // namespace varnok::detail
