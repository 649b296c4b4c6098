/*
 * Converts text between UTF-8 and numbered code pages, from tables compiled into the program. A
 * page's name is normalised and resolved to a number, and the table object then derives two
 * indexes from the page's data: where each lead byte's row starts, and which bytes each code point
 * is written as. Both directions run through one loop each, which whole-text calls use with the
 * end of input known and the streaming Encoder and Decoder use piece by piece, keeping back a
 * character that a piece cuts. Faults are thrown with the offset counted from the start of the
 * whole text. A stream is started, fed pieces and then finished, since only finishing reports a
 * character left incomplete.
 */
#include "varnok/code_pages.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "varnok/cipher.hpp"
#include "varnok/code_page_rule.hpp"

namespace varnok {
namespace {

// Where several byte sequences read as one character: the one that
// Windows writes for it (0xFFFF: none), against the first in byte order.
struct PageChoice {
  std::uint16_t codePoint;
  // One byte when below 0x100, otherwise the lead byte in the high half and the trail byte in the
  // low half. The value 0xFFFF equals kNoBytes, so such a choice makes the character impossible to
  // encode.
  std::uint16_t bytes;
};

struct PageData {
  unsigned number;
  unsigned longest;
  std::span<const char16_t> table;  // rows, as cipher/code_pages/generate.py describes
  std::span<const PageChoice> choices;
};

#include "../code_pages/pages.inc"

// The numbers alone, copied at compile time in the order of kPageData, so that CodePageNumbers can
// hand out a span without allocating.
constexpr std::array<unsigned, std::size(kPageData)> kNumbers = [] {
  std::array<unsigned, std::size(kPageData)> numbers{};
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = kPageData[i].number;
  return numbers;
}();

// Marks an empty slot in the code point index, and also a PageChoice entry that the constructor
// passes over.
constexpr std::uint16_t kNoBytes = 0xFFFF;
constexpr char kHex[] = "0123456789ABCDEF";

// Lowercase, with '_' and ' ' as '-', as iconv and Python's codecs
// compare names (windows_1252, ISO8859_15, Latin 1).
std::string Normalized(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return c == '_' || c == ' ' ? '-'
                                : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  // Drops the separator at index 5, so that "Latin 1", "latin_1" and "latin-1" all become the
  // "latin1" that the alias table holds.
  if (out.starts_with("latin-")) out.erase(5, 1);
  return out;
}

// Accepts only a whole string of decimal digits worth 1 to 65535. Trailing characters, as in
// "1252x", an empty string and a value too large for unsigned all give nullopt.
std::optional<unsigned> Number(std::string_view digits) {
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || error != std::errc() || stop != end || value == 0 || value > 65535) {
    return std::nullopt;
  }
  return value;
}

// Names are compared after Normalized, so an entry has to be lowercase with '-' for '_' and ' ',
// or it never matches.
struct Alias {
  std::string_view name;
  unsigned number;
};

// iconv's names for pages that it converts as Windows does, where a
// program or a person may well have used them.
constexpr std::array kAliases = {
    Alias{"windows-31j", 932},  Alias{"ms-kanji", 932}, Alias{"mskanji", 932},
    Alias{"cswindows31j", 932}, Alias{"gbk", 936},      Alias{"uhc", 949},
    Alias{"johab", 1361},       Alias{"latin1", 28591}, Alias{"latin2", 28592},
    Alias{"latin3", 28593},     Alias{"latin4", 28594}, Alias{"latin5", 28599},
    Alias{"latin7", 28603},     Alias{"latin9", 28605}, Alias{"us-ascii", 20127},
    Alias{"ascii", 20127},      Alias{"koi8-r", 20866}, Alias{"koi8r", 20866},
    Alias{"koi8u", 21866},      Alias{"koi8-u", 21866}, Alias{"ms-ansi", 1252},
    Alias{"ms-ee", 1250},       Alias{"ms-cyrl", 1251}, Alias{"ms-greek", 1253},
    Alias{"ms-turk", 1254},     Alias{"ms-hebr", 1255}, Alias{"ms-arab", 1256},
    Alias{"winbaltrim", 1257},
};

// Matched by normalised name first and later by number, so one entry for 65001 refuses "cp65001"
// as well as "utf-8". A number of 0 matches no spelled number, because Number rejects 0.
struct Refused {
  std::string_view name;
  unsigned number;  // 0: known by name only
  CodePageVerdict verdict;
};

constexpr auto kNotAscii = CodePageVerdict::kAsciiNotSingleBytes;
constexpr auto kTooLong = CodePageVerdict::kCharactersTooLong;
// Pages that a user may well name and that the rule refuses: said so, not
// called unknown.
constexpr std::array kRefused = {
    Refused{"utf-8", 65001, kTooLong},        Refused{"utf8", 65001, kTooLong},
    Refused{"gb18030", 54936, kTooLong},      Refused{"euc-jp", 51932, kTooLong},
    Refused{"utf-7", 65000, kNotAscii},       Refused{"utf-16", 1200, kNotAscii},
    Refused{"utf-16le", 1200, kNotAscii},     Refused{"utf-16be", 1201, kNotAscii},
    Refused{"ucs-2", 1200, kNotAscii},        Refused{"ucs-2le", 1200, kNotAscii},
    Refused{"ucs-2be", 1201, kNotAscii},      Refused{"utf-32", 12000, kNotAscii},
    Refused{"utf-32le", 12000, kNotAscii},    Refused{"utf-32be", 12001, kNotAscii},
    Refused{"ucs-4", 12000, kNotAscii},       Refused{"ebcdic-us", 37, kNotAscii},
    Refused{"iso-2022-jp", 50220, kNotAscii}, Refused{"iso-2022-kr", 50225, kNotAscii},
    Refused{"iso2022-jp", 50220, kNotAscii},  Refused{"iso2022-kr", 50225, kNotAscii},
};

// Windows' EBCDIC pages.
bool Ebcdic(unsigned n) {
  return n == 37 || n == 500 || n == 875 || n == 1026 || n == 1047 || (n >= 1140 && n <= 1149) ||
         (n >= 20273 && n <= 20297) || (n >= 20420 && n <= 20424) || n == 20833 || n == 20838 ||
         n == 20871 || n == 20880 || n == 20905 || n == 20924 || n == 21025;
}

// The number `name` spells: cpNNN, windows-NNN, ibmNNN, msNNN, winNNN
// (PostgreSQL's WIN1252), NNN, iso-8859-N.
std::optional<unsigned> SpelledNumber(const std::string& lower) {
  // The first prefix that fits decides, even if what follows is not a number. "windows-" therefore
  // has to stand before "win", which would otherwise leave "dows-1252" to parse.
  for (const std::string_view prefix : {"cp", "windows-", "ibm", "ms", "win"}) {
    if (lower.starts_with(prefix)) return Number(std::string_view(lower).substr(prefix.size()));
  }
  for (const std::string_view prefix : {"iso-8859-", "iso8859-"}) {
    if (lower.starts_with(prefix)) {
      const std::optional<unsigned> part = Number(std::string_view(lower).substr(prefix.size()));
      // ISO parts map onto consecutive page numbers: iso-8859-15 gives 28590 + 15 = 28605. The
      // limit of 16 keeps a larger part from reaching an unrelated page number.
      if (part && *part <= 16) return 28590 + *part;
      return std::nullopt;
    }
  }
  return Number(lower);
}

// Returns a page or throws, never null, which is why the constructor can dereference the result
// directly. The flag given to UnknownCodePage is true for a page refused by the rule and false for
// a name that leads to no page.
const PageData* Find(std::string_view name) {
  const std::string lower = Normalized(name);
  std::optional<unsigned> number;
  for (const Refused& refused : kRefused) {
    if (refused.name == lower) throw UnknownCodePage(CodePageRefusal(name, refused.verdict), true);
  }
  // Aliases are tried before spelled numbers because some share a prefix with them: "windows-31j"
  // would fail as the number "31j".
  for (const Alias& alias : kAliases) {
    if (alias.name == lower) number = alias.number;
  }
  if (!number) number = SpelledNumber(lower);
  if (number) {
    // Checked again by number, since a spelling such as cp1200 or plain 1200 is not in the list by
    // name.
    for (const Refused& refused : kRefused) {
      if (refused.number == *number)
        throw UnknownCodePage(CodePageRefusal(name, refused.verdict), true);
    }
    if (Ebcdic(*number)) throw UnknownCodePage(CodePageRefusal(name, kNotAscii), true);
    for (const PageData& page : kPageData) {
      if (page.number == *number) return &page;
    }
  }
  throw UnknownCodePage(
      "unknown code page '" + EscapeForMessage(name) + "' (names such as cp1252, cp932 or 1252)",
      false);
}

// The code point of the UTF-8 sequence at the start of `utf8` and its
// length; length 0 when it is not a valid, shortest-form sequence of a
// scalar value, and -1 when it is the valid start of one that `utf8` cuts.
struct Utf8Read {
  char32_t codePoint = 0;
  int length = 0;
};

// Needs at least one byte, as it reads the first without a check. Bytes are judged in order, so E2
// 41 is invalid at once while E2 82 at the end of the input is only cut and gives -1.
Utf8Read ReadUtf8(std::string_view utf8) noexcept {
  const auto lead = static_cast<unsigned char>(utf8[0]);
  if (lead < 0x80) return {lead, 1};
  int length = 0;
  char32_t value = 0;
  unsigned char low = 0x80;
  // Only the second byte needs a narrowed range: E0 80 would be an overlong form, ED A0 a
  // surrogate and F4 90 a value above U+10FFFF. Later bytes are tested just for the continuation
  // pattern.
  unsigned char high = 0xBF;  // the second byte's range: shortest forms, no surrogates
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  for (int i = 1; i < length; ++i) {
    if (static_cast<std::size_t>(i) >= utf8.size()) return {0, -1};
    const auto b = static_cast<unsigned char>(utf8[static_cast<std::size_t>(i)]);
    if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (b & 0x3Fu);
  }
  return {value, length};
}

// Writes at most three bytes, so the code point must be below 0x10000; the 16-bit table entries
// guarantee that for ToUtf8At.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// "U+00E9": at least four digits, as Unicode writes them.
std::string CodePointName(char32_t codePoint) {
  std::string digits;
  // Digits are put in front, lowest first, and zeros are added until there are four: 0xE9 gives
  // 00E9, while 0x1F600 keeps its five digits.
  for (char32_t v = codePoint; v > 0 || digits.size() < 4; v >>= 4) {
    digits.insert(digits.begin(), kHex[v & 15]);
  }
  return "U+" + digits;
}

}  // namespace

std::span<const unsigned> CodePageNumbers() noexcept { return kNumbers; }

// The name is stored as the caller gave it, escaped for use in messages, while the lookup takes
// the raw name.
CodePageTable::CodePageTable(std::string_view name) : name_(EscapeForMessage(name)) {
  const PageData& page = *Find(name);
  number_ = page.number;
  longest_ = page.longest;
  table_ = page.table;
  // The rows of the lead bytes follow the single bytes, in byte order.
  std::uint32_t at = 256;
  for (std::size_t b = 0; b < 256; ++b) {
    if (table_[b] != kLeadByte) continue;
    rows_[b] = at;
    // A row holds its first trail byte, its last trail byte and one entry for each trail between
    // them. With trails 0x40 to 0xFC that is 2 + 188 + 1 = 191 entries, so a first row at 256 puts
    // the next at 447.
    at += 2 + table_[at + 1] - table_[at] + 1;
  }
  bytes_.assign(0x10000, kNoBytes);
  // Keeps the earliest bytes seen for a code point, so the order of the loop below decides
  // duplicates. The comparison with kLeadByte keeps that marker from being indexed as a character.
  const auto first = [this](char32_t codePoint, std::uint16_t bytes) {
    if (codePoint < kLeadByte && bytes_[codePoint] == kNoBytes) bytes_[codePoint] = bytes;
  };
  for (std::uint16_t b = 0; b < 256; ++b) {
    first(table_[b], b);
    if (table_[b] != kLeadByte) continue;
    const std::uint32_t row = rows_[b];
    // The counter is wider than a byte, so the loop also ends when the last trail is 0xFF.
    for (std::uint32_t t = table_[row]; t <= table_[row + 1]; ++t) {
      first(table_[row + 2 + t - table_[row]], static_cast<std::uint16_t>(b << 8 | t));
    }
  }
  // Runs after the index is filled, because these choices have to overwrite what byte order
  // picked.
  for (const PageChoice& choice : page.choices) {
    if (choice.codePoint != kNoBytes) bytes_[choice.codePoint] = choice.bytes;
  }
}

// The raw table entry, so the result can be the marker kLeadByte or kNotValid instead of a
// character.
char32_t CodePageTable::DecodeByte(unsigned char byte) const noexcept { return table_[byte]; }

char32_t CodePageTable::DecodePair(unsigned char lead, unsigned char trail) const noexcept {
  if (table_[lead] != kLeadByte) return kNotValid;
  const std::uint32_t row = rows_[lead];
  if (trail < table_[row] || trail > table_[row + 1]) return kNotValid;
  // Skips the two bounds, then counts from the first trail: for a row at 256 starting with trail
  // 0x40, trail 0x42 is read at 256 + 2 + 2 = 260.
  return table_[row + 2 + trail - table_[row]];
}

// Returns the number of bytes written to out, or 0 with out untouched when the page lacks the
// character. Code points from 0x10000 up lie outside the index and so always give 0.
std::size_t CodePageTable::EncodeCodePoint(char32_t codePoint,
                                           std::array<unsigned char, 2>& out) const noexcept {
  if (codePoint >= bytes_.size() || bytes_[codePoint] == kNoBytes) return 0;
  const std::uint16_t bytes = bytes_[codePoint];
  if (bytes < 0x100) {
    out[0] = static_cast<unsigned char>(bytes);
    return 1;
  }
  out[0] = static_cast<unsigned char>(bytes >> 8);
  out[1] = static_cast<unsigned char>(bytes & 0xFF);
  return 2;
}

std::string CodePageTable::Message(const CodePageFault& fault) const {
  // Offsets are counted from 0 internally and shown from 1.
  const std::string where = "byte " + std::to_string(fault.offset + 1);
  const std::string hex = {' ', '(', '0', 'x', kHex[fault.byte >> 4], kHex[fault.byte & 15], ')'};
  switch (fault.failure) {
    case CodePageFailure::kNoEquivalent:
      return "character " + CodePointName(fault.codePoint) + " at " + where + " has no " + name_ +
             " equivalent";
    case CodePageFailure::kNotUtf8:
      return "text is not valid UTF-8 at " + where + hex;
    case CodePageFailure::kInvalidBytes:
      return "decoded text is not valid " + name_ + " at " + where + hex;
    case CodePageFailure::kIncomplete:
      break;
  }
  return "decoded text ends in an incomplete " + name_ + " character at " + where + hex;
}

// Always throws. The view starts at the faulty character; for kNoEquivalent it must begin with a
// valid sequence, which is decoded again here to name the character.
void CodePageTable::Fail(CodePageFailure failure, std::uint64_t offset, std::string_view at) const {
  CodePageFault fault{failure, offset, 0, static_cast<unsigned char>(at.empty() ? 0 : at[0])};
  if (failure == CodePageFailure::kNoEquivalent) fault.codePoint = ReadUtf8(at).codePoint;
  throw CodePageError(fault, Message(fault));
}

// Returns how many bytes were consumed. With last set that is all of them or an exception;
// otherwise it can stop short before a sequence cut by the end, which the caller has to present
// again with more bytes. The base is added to the offset in a fault.
std::size_t CodePageTable::FromUtf8At(std::string_view utf8, std::uint64_t base, bool last,
                                      std::string& out) const {
  std::array<unsigned char, 2> two{};
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += static_cast<char>(lead);  // ASCII is ASCII in every page carried
      ++i;
      continue;
    }
    const Utf8Read read = ReadUtf8(utf8.substr(i));
    if (read.length < 0 && !last) break;
    // A cut sequence arrives here only when no more input follows, and is then reported as invalid
    // UTF-8 at its first byte.
    if (read.length <= 0) Fail(CodePageFailure::kNotUtf8, base + i, utf8.substr(i));
    const std::size_t n = EncodeCodePoint(read.codePoint, two);
    if (n == 0) Fail(CodePageFailure::kNoEquivalent, base + i, utf8.substr(i));
    out.append(reinterpret_cast<const char*>(two.data()), n);
    i += static_cast<std::size_t>(read.length);
  }
  return i;
}

std::size_t CodePageTable::ToUtf8At(std::string_view bytes, std::uint64_t base, bool last,
                                    std::string& out) const {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    char32_t c = table_[b];
    std::size_t n = 1;
    if (c == kLeadByte) {
      // A lead byte at the very end is left unconsumed while more input may come, and is a fault
      // once it cannot.
      if (i + 1 == bytes.size()) {
        if (!last) break;
        Fail(CodePageFailure::kIncomplete, base + i, bytes.substr(i));
      }
      c = DecodePair(b, static_cast<unsigned char>(bytes[i + 1]));
      n = 2;
    }
    // Covers both an undefined single byte and a pair with no character; for a pair the offset is
    // that of the lead byte.
    if (c == kNotValid) Fail(CodePageFailure::kInvalidBytes, base + i, bytes.substr(i));
    AppendUtf8(out, c);
    i += n;
  }
  return i;
}

// On a fault, what was converted before it has already been appended to out.
void CodePageTable::AppendFromUtf8(std::string_view utf8, std::string& out) const {
  (void)FromUtf8At(utf8, 0, true, out);
}

std::string CodePageTable::FromUtf8(std::string_view utf8) const {
  std::string out;
  // Enough for the whole result: ASCII stays one byte, and a longer sequence of two or more bytes
  // becomes at most two.
  out.reserve(utf8.size());
  AppendFromUtf8(utf8, out);
  return out;
}

void CodePageTable::AppendToUtf8(std::string_view bytes, std::string& out) const {
  (void)ToUtf8At(bytes, 0, true, out);
}

std::string CodePageTable::ToUtf8(std::string_view bytes) const {
  std::string out;
  // Only a first estimate, as one byte of a page can become up to three in UTF-8.
  out.reserve(bytes.size());
  AppendToUtf8(bytes, out);
  return out;
}

void CodePageTable::Encoder::Start() noexcept {
  carry_.clear();
  done_ = 0;
}

void CodePageTable::Encoder::Piece(std::string_view utf8, std::string& out) {
  if (!carry_.empty()) {
    // At most three bytes wait; complete their sequence from this piece.
    const std::size_t take = std::min<std::size_t>(utf8.size(), 4 - carry_.size());
    std::string joined = carry_ + std::string(utf8.substr(0, take));
    const std::size_t used = page_->FromUtf8At(joined, done_, false, out);
    if (used == 0) {
      carry_ = joined;
      return;
    }
    // The joined text can hold more than the waiting character, so the piece loses only what was
    // used beyond the carry. With E2 82 waiting and AC 41 arriving, 4 bytes are used and 4 - 2 = 2
    // come off the piece.
    const std::size_t fromPiece = used - carry_.size();
    carry_.clear();
    done_ += used;
    utf8.remove_prefix(fromPiece);
  }
  const std::size_t used = page_->FromUtf8At(utf8, done_, false, out);
  carry_.assign(utf8.substr(used));
  // Counts converted bytes only, not the carried ones, so it is the offset at which the carry
  // begins.
  done_ += used;
}

// Any bytes still waiting are an unfinished sequence, so this throws for them. The carry is
// emptied first, so it does not survive the exception.
void CodePageTable::Encoder::Finish(std::string& out) {
  const std::string rest = carry_;
  carry_.clear();
  (void)page_->FromUtf8At(rest, done_, true, out);
}

void CodePageTable::Decoder::Start() noexcept {
  // -1 means that no lead byte waits; otherwise the value is the byte itself, 0 to 255.
  lead_ = -1;
  done_ = 0;
}

void CodePageTable::Decoder::Piece(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  if (lead_ >= 0) {
    // The waiting lead byte and the first new byte form a complete pair, so it is converted as
    // final input and both bytes are always used up. The early return for an empty piece keeps the
    // read of the first byte valid.
    const std::array<char, 2> pair = {static_cast<char>(lead_), bytes[0]};
    (void)page_->ToUtf8At({pair.data(), 2}, done_, true, out);
    lead_ = -1;
    done_ += 2;
    bytes.remove_prefix(1);
  }
  const std::size_t used = page_->ToUtf8At(bytes, done_, false, out);
  // At most one byte can be left over, a lead byte at the end of the piece.
  if (used < bytes.size()) lead_ = static_cast<unsigned char>(bytes[used]);
  done_ += used;
}

// Throws kIncomplete if a lead byte still waits, at the offset of that byte; without one it does
// nothing.
void CodePageTable::Decoder::Finish(std::string& out) {
  if (lead_ < 0) return;
  const char lead = static_cast<char>(lead_);
  lead_ = -1;
  (void)page_->ToUtf8At({&lead, 1}, done_, true, out);
}

}  // namespace varnok
