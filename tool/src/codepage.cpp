#include "codepage.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "codepage_common.hpp"
#include "errors.hpp"
#include "hex.hpp"

namespace varnok::tool {
namespace codepage {
namespace {

std::string Position(std::size_t offset) { return "byte " + std::to_string(offset + 1); }

std::string HexByte(std::string_view rest) {
  const auto b = static_cast<unsigned char>(rest.empty() ? 0 : rest[0]);
  return {'(', '0', 'x', kHexDigits[b >> 4], kHexDigits[b & 15], ')'};
}

// "U+00E9", "U+1F600": at least four digits, as Unicode writes them.
std::string CodePointName(long codePoint) {
  std::string digits;
  for (long v = codePoint; v > 0 || digits.size() < 4; v >>= 4) {
    digits.insert(digits.begin(), kHexDigits[static_cast<std::size_t>(v & 15)]);
  }
  return "U+" + digits;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

std::optional<unsigned> Number(std::string_view digits) {
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || error != std::errc() || stop != end || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<unsigned> WindowsNumber(std::string_view name) {
  for (const std::string_view prefix : {"cp", "windows-", "ibm"}) {
    if (StartsWithNoCase(name, prefix)) return Number(name.substr(prefix.size()));
  }
  if (StartsWithNoCase(name, "iso-8859-")) {
    const std::optional<unsigned> part = Number(name.substr(9));
    if (part && *part <= 16) return 28590 + *part;
    return std::nullopt;
  }
  return Number(name);
}

std::size_t Utf8Length(long codePoint) noexcept {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

void AppendUtf8(std::string& out, long codePoint) {
  const auto c = static_cast<unsigned long>(codePoint);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t FirstDifference(std::string_view original, std::string_view back) {
  std::size_t i = 0;
  while (i < original.size()) {
    const long codePoint = DecodeUtf8(original.substr(i));
    const std::size_t length = codePoint < 0 ? 1 : Utf8Length(codePoint);
    if (back.substr(i, length) != original.substr(i, length)) break;
    i += length;
  }
  return i;
}

void ThrowFromUtf8Failure(std::string_view utf8, std::size_t offset,
                          const std::string& escapedName) {
  const std::string_view rest = utf8.substr(std::min(offset, utf8.size()));
  const long codePoint = DecodeUtf8(rest);
  if (codePoint >= 0) {
    throw ItemError("character " + CodePointName(codePoint) + " at " + Position(offset) +
                    " has no " + escapedName + " equivalent");
  }
  throw ItemError("text is not valid UTF-8 at " + Position(offset) + " " + HexByte(rest));
}

void ThrowToUtf8Failure(std::string_view bytes, std::size_t offset, bool incomplete,
                        const std::string& escapedName) {
  const std::string where =
      Position(offset) + " " + HexByte(bytes.substr(std::min(offset, bytes.size())));
  if (incomplete) {
    throw ItemError("decoded text ends in an incomplete " + escapedName + " character at " + where);
  }
  throw ItemError("decoded text is not valid " + escapedName + " at " + where);
}

void ThrowUnknownPage(const std::string& escapedName) {
  throw UsageError("unknown code page '" + escapedName + "' (names such as cp1252, cp932 or 1252)");
}

void ThrowUnusablePage(const std::string& escapedName, std::string_view why) {
  throw UsageError("code page '" + escapedName + "' cannot be used: " + std::string(why) +
                   "; use a code page in which ASCII is ASCII and characters take one or two "
                   "bytes, such as cp1252 or cp932");
}

}  // namespace codepage

long DecodeUtf8(std::string_view bytes) noexcept {
  if (bytes.empty()) return -1;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  long value = 0;
  long minimum = 0;
  if (lead < 0x80) return lead;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return -1;
  }
  if (bytes.size() < length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return -1;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

}  // namespace varnok::tool
