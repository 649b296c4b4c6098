// Fetching the key from where the user keeps it.
#pragma once

#include <string>
#include <string_view>

#include "options.hpp"

namespace varnok::tool {

// Longest key file accepted; anything longer is surely the wrong file.
inline constexpr std::size_t kMaxKeyFileSize = std::size_t{1} << 20;

// `bytes` less one trailing LF or CRLF, if it ends in one.
[[nodiscard]] std::string_view StripOneNewline(std::string_view bytes) noexcept;

// The key `source` names: a file's bytes less one trailing newline, an
// environment variable's value, or the empty key (the cipher's fallback).
// Throws FatalError when the file cannot be read or is over
// kMaxKeyFileSize, when the variable is unset, or when either yields an empty
// key (the user must ask for the fallback with --empty-key). Messages name
// the file or variable, never the key.
[[nodiscard]] std::string LoadKey(const KeySpec& source);

}  // namespace varnok::tool
