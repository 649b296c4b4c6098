// Hexadecimal text for bytes that a terminal cannot show.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnok::tool {

// The tool's one table of hex digits, uppercase as the stored format writes.
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The value of hex digit `c` in either case, or -1.
[[nodiscard]] constexpr int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Writes two uppercase hex digits per byte of `bytes` at `out`, which must
// hold 2 * bytes.size() characters; returns the end of what it wrote.
char* ToHexInto(std::string_view bytes, char* out) noexcept;

// Two uppercase hex digits per byte, no separators.
// Throws std::bad_alloc when the result cannot exist or be allocated.
[[nodiscard]] std::string ToHex(std::string_view bytes);

// Reads hex text given in pieces, two digits per byte, digits in either
// case; a pair may be split across pieces.
class HexReader {
 public:
  // Begins a new text.
  void Start() noexcept { half_ = -1, position_ = 0; }

  // Writes the bytes that `piece` completes at `out` (at most
  // (piece.size() + 1) / 2) and returns how many. Throws ItemError naming
  // the first non-hex character and its 1-based position in the text.
  std::size_t Update(std::string_view piece, char* out);

  // Ends the text. Throws ItemError when the count of digits is odd.
  void Finish() const;

 private:
  int half_ = -1;             // the first digit of a pair split across pieces, or -1
  std::size_t position_ = 0;  // characters read so far
};

// The bytes that `hex` spells, as HexReader reads them whole.
// An empty input gives no bytes.
// Throws ItemError naming the first non-hex character and its 1-based
// position, or, when all are digits, saying the count is odd.
[[nodiscard]] std::string FromHex(std::string_view hex);

}  // namespace varnok::tool
