// Showing user bytes in messages without feeding a terminal control codes.
#pragma once

#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok::tool {

// Returns `bytes` with printable ASCII (0x20-0x7E) kept, a backslash doubled
// and every other byte written as \xNN (uppercase digits), so the result is
// printable ASCII and tells the original bytes apart unambiguously.
[[nodiscard]] std::string Escape(std::string_view bytes);

// The core's message for an unreadable seed pair with the pair escaped: the
// pair may hold any byte, a zero byte included, where what() would end.
[[nodiscard]] std::string SeedPairMessage(const EConvertError& error);

}  // namespace varnok::tool
