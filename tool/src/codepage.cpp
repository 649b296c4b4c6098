/*
 * Carries a conversion across the pieces of a text, and holds the UTF-8 arithmetic, page-name
 * parsing and error messages around it. A one-shot call runs the same Start, Piece and Finish
 * steps as a text given in pieces. Each piece is joined to the bytes left in carry_, cut where a
 * character ends and handed to the page's Impl with done_ as the base for error positions. Both
 * directions share carry_ and done_, so one object can be in the middle of only one text at a
 * time.
 */
#include "codepage.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "codepage_common.hpp"
#include "errors.hpp"
#include "hex.hpp"

namespace varnok::tool {
namespace codepage {
namespace {

std::string Position(std::uint64_t offset) { return "byte " + std::to_string(offset + 1); }

std::string HexByte(std::string_view rest) {
  // An error can point just past the last byte; the empty rest then shows as byte 00 instead of
  // being indexed.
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

// The whole string must be digits and the value 1 to 65535: from_chars takes no sign or space for
// an unsigned, and stop != end turns away "1252x".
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
    // The first prefix that matches decides: "cpabc" gives nullopt and is not tried in another
    // form.
    if (StartsWithNoCase(name, prefix)) return Number(name.substr(prefix.size()));
  }
  if (StartsWithNoCase(name, "iso-8859-")) {
    const std::optional<unsigned> part = Number(name.substr(9));
    // iso-8859-15 gives 28605; part 0 was already refused by Number.
    if (part && *part <= 16) return 28590 + *part;
    return std::nullopt;
  }
  return Number(name);
}

std::size_t Utf8Length(long codePoint) noexcept {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// U+00E9 takes the two-byte branch: 0xC0 | 3, then 0x80 | 0x29, which is C3 A9. The value is not
// checked here.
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
    // Every earlier match proves that back holds at least i bytes, so substr cannot throw; a back
    // that ends early compares unequal.
    if (back.substr(i, length) != original.substr(i, length)) break;
    i += length;
  }
  return i;
}

// Goes by the bit pattern alone: C0, C1 and F5 to F7 count as leads here although DecodeUtf8
// refuses them.
std::size_t Utf8SequenceLength(unsigned char lead) noexcept {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

void ThrowFromUtf8Failure(std::string_view utf8, std::size_t offset, std::uint64_t base,
                          const std::string& escapedName) {
  const std::string_view rest = utf8.substr(std::min(offset, utf8.size()));
  // Decoding again tells the two causes apart: a character that decodes is one the page lacks,
  // anything else is bad UTF-8.
  const long codePoint = DecodeUtf8(rest);
  if (codePoint >= 0) {
    throw ItemError("character " + CodePointName(codePoint) + " at " + Position(base + offset) +
                    " has no " + escapedName + " equivalent");
  }
  throw ItemError("text is not valid UTF-8 at " + Position(base + offset) + " " + HexByte(rest));
}

void ThrowToUtf8Failure(std::string_view bytes, std::size_t offset, bool incomplete,
                        std::uint64_t base, const std::string& escapedName) {
  const std::string where =
      Position(base + offset) + " " + HexByte(bytes.substr(std::min(offset, bytes.size())));
  if (incomplete) {
    throw ItemError("decoded text ends in an incomplete " + escapedName + " character at " + where);
  }
  throw ItemError("decoded text is not valid " + escapedName + " at " + where);
}

void ThrowUnknownPage(const std::string& escapedName) {
  throw UsageError("unknown code page '" + escapedName + "' (names such as cp1252, cp932 or 1252)");
}

void RequireUsablePage(std::string_view name, CodePageConverter& page) {
  const CodePageVerdict verdict = JudgeCodePage(page);
  if (verdict != CodePageVerdict::kUsable) ThrowUnusablePage(name, verdict);
}

void ThrowUnusablePage(std::string_view name, CodePageVerdict verdict) {
  throw UsageError(CodePageRefusal(name, verdict));
}

}  // namespace codepage

namespace {

// Where a UTF-8 piece stops being whole: the start of a sequence that its
// end cuts, or its size.
std::size_t WholeUtf8(std::string_view utf8) noexcept {
  // A cut sequence has at most three of its four bytes, so looking further back is pointless. For
  // 61 E2 82, 82 is skipped, E2 needs three bytes but has two, and the result is 1.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, utf8.size()); ++back) {
    const auto b = static_cast<unsigned char>(utf8[utf8.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    return codepage::Utf8SequenceLength(b) > back ? utf8.size() - back : utf8.size();
  }
  // Empty input, or three continuation bytes at the end: those either complete a four-byte
  // character or are invalid, and the converter finds out which.
  return utf8.size();
}

}  // namespace

std::string CodePage::FromUtf8(std::string_view utf8) {
  std::string out;
  StartFromUtf8();
  FromUtf8Piece(utf8, out);
  FinishFromUtf8(out);
  return out;
}

std::string CodePage::ToUtf8(std::string_view bytes) {
  std::string out;
  StartToUtf8();
  ToUtf8Piece(bytes, out);
  FinishToUtf8(out);
  return out;
}

void CodePage::StartFromUtf8() {
  carry_.clear();
  done_ = 0;
  codepage::StartFromUtf8(*impl_);
}

void CodePage::FromUtf8Piece(std::string_view utf8, std::string& out) {
  // A cut character is rare enough that joining it to the next piece by a
  // copy costs nothing that shows.
  std::string joined;
  // The view is pointed at joined, which must therefore live until the conversion below is done.
  if (!carry_.empty()) {
    joined = std::move(carry_);
    joined.append(utf8);
    utf8 = joined;
  }
  const std::size_t whole = WholeUtf8(utf8);
  carry_.assign(utf8.substr(whole));
  // done_ must still be the position of utf8's first byte here, so it grows only afterwards.
  // Pieces 61 C3 and A9 62: the first converts one byte and carries C3, the second converts C3 A9
  // 62 with base 1, leaving done_ at 4.
  codepage::FromUtf8Whole(*impl_, utf8.substr(0, whole), done_, out);
  done_ += whole;
}

void CodePage::FinishFromUtf8(std::string& out) {
  // No more input can complete these bytes, so they go to the converter as they are, for the error
  // to carry their position in the text.
  if (!carry_.empty()) {
    const std::string rest = std::move(carry_);
    carry_.clear();
    codepage::FromUtf8Whole(*impl_, rest, done_, out);
    done_ += rest.size();
  }
  codepage::FinishFromUtf8(*impl_, done_, out);
}

void CodePage::StartToUtf8() {
  carry_.clear();
  done_ = 0;
  codepage::StartToUtf8(*impl_);
}

void CodePage::ToUtf8Piece(std::string_view bytes, std::string& out) {
  std::string joined;
  if (!carry_.empty()) {
    joined = std::move(carry_);
    joined.append(bytes);
    bytes = joined;
  }
  // Only the converter knows which bytes of a page are lead bytes, so here it chooses the cut,
  // where FromUtf8Piece finds it itself.
  const std::size_t whole = codepage::ToUtf8Some(*impl_, bytes, done_, out);
  carry_.assign(bytes.substr(whole));
  done_ += whole;
}

void CodePage::FinishToUtf8(std::string& out) {
  const std::string rest = std::move(carry_);
  carry_.clear();
  // rest starts exactly at done_, which is why done_ is passed without adding rest's size.
  codepage::FinishToUtf8(*impl_, rest, done_, out);
}

long DecodeUtf8(std::string_view bytes, Surrogates surrogates) noexcept {
  if (bytes.empty()) return -1;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  long value = 0;
  long minimum = 0;
  if (lead < 0x80) return lead;
  // C0 and C1 could only spell values below 0x80 in two bytes, so leads start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return -1;
  }
  // A cut sequence gives the same -1 as an invalid one, so callers with pieces must split them at
  // whole characters first. Bytes after the sequence are ignored.
  if (bytes.size() < length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return -1;
    value = (value << 6) | (b & 0x3F);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // The minimum catches overlong forms the lead byte lets through: E0 80 80 decodes to 0, below
  // 0x800. The upper bound catches F4 90 80 80, which is 0x110000.
  if (value < minimum || value > 0x10FFFF || (surrogate && surrogates == Surrogates::kRefused)) {
    return -1;
  }
  return value;
}

}  // namespace varnok::tool
