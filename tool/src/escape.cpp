/*
 * Turns raw bytes into printable ASCII for messages, one byte at a time, and builds the seed-pair
 * message through the same escaping.
 */
#include "escape.hpp"

#include <string>
#include <string_view>

#include "hex.hpp"

namespace varnok::tool {

std::string Escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      out += "\\\\";
    } else if (b >= 0x20 && b <= 0x7E) {
      out += c;
    } else {
      out += "\\x";
      // The unsigned copy keeps both indexes within 0 to 15: byte 0x9C gives 9, then C.
      out += kHexDigits[b >> 4];
      out += kHexDigits[b & 15];
    }
  }
  return out;
}

std::string SeedPairMessage(const EConvertError& error) {
  return std::string(EConvertError::kHead)
      .append(Escape(error.SeedPair()))
      .append(EConvertError::kTail);
}

}  // namespace varnok::tool
