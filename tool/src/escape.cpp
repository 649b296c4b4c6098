#include "escape.hpp"

#include <string>
#include <string_view>

namespace varnok::tool {

std::string Escape(std::string_view bytes) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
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
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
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
