#include "utf16.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage_common.hpp"

namespace varnok::tool {

std::string Utf8FromUtf16(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    long c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    codepage::AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf16FromUtf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    long c = lead < 0x80 ? lead : -1;
    if (lead >= 0xC2 && lead <= 0xF4 && i + length <= utf8.size()) {
      c = lead & (0x7F >> length);
      for (std::size_t k = 1; k < length && c >= 0; ++k) {
        const auto b = static_cast<unsigned char>(utf8[i + k]);
        c = (b & 0xC0) == 0x80 ? (c << 6) | (b & 0x3F) : -1;
      }
      // Overlong forms and values past U+10FFFF are not characters;
      // surrogates are let through, as Utf8FromUtf16 writes them.
      if (c >= 0 && (c > 0x10FFFF || static_cast<std::size_t>(codepage::Utf8Length(c)) != length)) {
        c = -1;
      }
    }
    if (c < 0) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += length;
  }
  return out;
}

}  // namespace varnok::tool
