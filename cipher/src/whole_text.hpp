// The whole-text encoder and decoder under a given seed or decoder path:
// what EncodeText and DecodeText run, and what the tests' seams call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "varnok/testing.hpp"

namespace varnok::detail {

// EncodeText's result under `seed`. Throws as EncodeText does.
[[nodiscard]] std::string EncodeWithSeed(std::string_view text, std::string_view key,
                                         std::uint8_t seed);

// DecodeText through `path`, which must run here. Throws as DecodeText does.
[[nodiscard]] std::string DecodeWithPath(DecodePath path, std::string_view cipherText,
                                         std::string_view key);

}  // namespace varnok::detail
