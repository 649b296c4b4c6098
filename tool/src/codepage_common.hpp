// UTF-8 helpers that the tool's conversions share.
#pragma once

#include <cstddef>
#include <string>

namespace varnok::tool::codepage {

// How many bytes `codePoint` takes in UTF-8 (1 to 4).
[[nodiscard]] std::size_t Utf8Length(long codePoint) noexcept;

// Appends `codePoint`, a scalar value, as UTF-8.
void AppendUtf8(std::string& out, long codePoint);

}  // namespace varnok::tool::codepage
