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

// `bytes` less a leading UTF-8 byte-order mark (EF BB BF), if it starts
// with one: editors on Windows put one in front of files they save.
[[nodiscard]] std::string_view StripByteOrderMark(std::string_view bytes) noexcept;

struct LoadedKey {
  std::string bytes;
  bool droppedByteOrderMark = false;  // the caller says so to the user
};

// The key `source` names: a file's bytes less a leading byte-order mark and
// one trailing newline, an environment variable's value, or the empty key
// (the cipher's fallback). `itemsFd` is the descriptor the items will be
// read from, or -1 when they are arguments.
// Throws UsageError, before reading anything, when the file is the same
// file as `itemsFd` (/dev/stdin, say): the key would swallow the items.
// Throws FatalError when the file cannot be read or is over
// kMaxKeyFileSize, when the variable is unset, or when either yields an empty
// key (the user must ask for the fallback with `emptyKeyOption`). Messages
// name the file or variable, never the key.
[[nodiscard]] LoadedKey LoadKey(const KeySpec& source,
                                std::string_view emptyKeyOption = "--empty-key", int itemsFd = -1);

}  // namespace varnok::tool
