// The seams of varnok/testing.hpp that only the tests' library holds; the
// seed clock's is built from the core's own source (src/seed_clock.cpp).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "seed.hpp"
#include "varnok/testing.hpp"
#include "whole_text.hpp"

namespace varnok {

std::string EncodeTextWithSeed(std::string_view text, std::string_view key, std::uint8_t seed) {
  return detail::EncodeWithSeed(text, key, seed);
}

std::uint8_t SeedFromState(std::uint32_t state) noexcept { return detail::SeedOfState(state); }

std::string DecodeTextWith(DecodePath path, std::string_view cipherText, std::string_view key) {
  if (!DecodePathAvailable(path)) {
    throw std::invalid_argument("this decoder path does not run on this processor");
  }
  return detail::DecodeWithPath(path, cipherText, key);
}

}  // namespace varnok
