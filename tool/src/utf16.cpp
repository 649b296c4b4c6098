/*
 * Converts one code point at a time, handling surrogate pairs by arithmetic here and leaving the
 * UTF-8 bytes to the code page helpers.
 */
#include "utf16.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage.hpp"
#include "codepage_common.hpp"

namespace varnok::tool {

std::string Utf8FromUtf16(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    long c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A high surrogate without a low one
      // after it skips this and is written alone.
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
    // Surrogates are taken, as Utf8FromUtf16 writes them.
    const long c = DecodeUtf8(utf8.substr(i), Surrogates::kTaken);
    if (c < 0) {
      out += u'\uFFFD';
      // One byte only, so decoding resumes at the very next one and a valid character there is
      // kept.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += codepage::Utf8Length(c);
  }
  return out;
}

}  // namespace varnok::tool
