// Hexadecimal text for bytes that a terminal cannot show.
#pragma once

#include <string>
#include <string_view>

namespace varnok::tool {

// Two uppercase hex digits per byte, no separators.
// Throws std::bad_alloc when the result cannot exist or be allocated.
[[nodiscard]] std::string ToHex(std::string_view bytes);

// The bytes that `hex` spells, two digits per byte, digits in either case.
// An empty input gives no bytes.
// Throws ItemError naming the first non-hex character and its 1-based
// position, or, when all are digits, saying the count is odd.
[[nodiscard]] std::string FromHex(std::string_view hex);

}  // namespace varnok::tool
