/*
 * Hands out the build's fallback key as a view of static storage, its length checked while
 * compiling.
 */
#include <string_view>

#include "varnok/cipher.hpp"

#ifndef VARNOK_FALLBACK_KEY
#error "VARNOK_FALLBACK_KEY must be defined by the build"
#endif

namespace varnok {

std::string_view FallbackKey() noexcept {
  static constexpr std::string_view key = VARNOK_FALLBACK_KEY;
  static_assert(key.size() == 9, "the fallback key is 9 lowercase letters");
  return key;
}

}  // namespace varnok
