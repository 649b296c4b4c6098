// Which code pages the front ends accept for texts: one rule, decided here,
// fed by each front end's own converter (iconv or the Windows tables in the
// tool, Python's codecs in the module, TextDecoder in a browser).
//
// The rule: ASCII is ASCII and characters take one or two bytes, as in the
// host programs' code pages (cp1252, cp932, ...). Cipher text is ASCII and
// must stay so through the page, and the tool reads texts a character at a
// time in at most two bytes.
//
// Used so:
//   class IconvPage final : public varnok::CodePageConverter { ... };
//   const varnok::CodePageVerdict verdict = varnok::JudgeCodePage(page);
//   if (verdict != varnok::CodePageVerdict::kUsable) {
//     throw UsageError(varnok::CodePageRefusal(name, verdict));
//   }
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnok {

// What a converter made of some bytes of a code page, read as a whole text
// from the page's initial state.
enum class PageRead : unsigned char {
  // Exactly one character, whose code point is given.
  kOneCharacter,
  // The bytes are the start of a longer character (a lead byte, the start
  // of an escape or a multi-byte sequence): more would follow.
  kIncomplete,
  // Anything else: not valid in the page, or not exactly one character (no
  // character at all, or several).
  kInvalid,
};

struct PageDecoded {
  PageRead read = PageRead::kInvalid;
  char32_t codePoint = 0;  // for kOneCharacter
};

// A front end's converter for one code page, as the rule asks of it.
// Exceptions a front end's calls throw pass through JudgeCodePage.
class CodePageConverter {
 public:
  CodePageConverter() = default;
  CodePageConverter(const CodePageConverter&) = default;
  CodePageConverter& operator=(const CodePageConverter&) = default;
  CodePageConverter(CodePageConverter&&) = default;
  CodePageConverter& operator=(CodePageConverter&&) = default;

  // `bytes` (1 or 2 of them) decoded as a whole text.
  virtual PageDecoded Decode(std::string_view bytes) = 0;
  // Whether the one-character text `ascii` (0x00..0x7F) encodes to the one
  // byte of the same value and nothing else.
  virtual bool EncodesAsciiAsItself(char ascii) = 0;
  // The most bytes a character takes, where the system states it (Windows'
  // CPINFO.MaxCharSize); 0 when it does not, and the rule then finds out by
  // decoding.
  virtual std::size_t LongestCharacter() { return 0; }

 protected:
  ~CodePageConverter() = default;
};

enum class CodePageVerdict : unsigned char {
  kUsable,
  // Some ASCII character is not the single byte of its own value, both ways
  // (UTF-16, UTF-32, UTF-7, EBCDIC, ISO-2022-JP, ...).
  kAsciiNotSingleBytes,
  // Some character takes more than two bytes (UTF-8, GB18030, EUC-JP, ...).
  kCharactersTooLong,
};

// Applies the rule: each byte 0x00..0x7F must decode alone to its own code
// point and encode back to itself; then no character may take more than two
// bytes (LongestCharacter, when stated, else no byte that starts a longer
// character may be followed by one that still leaves it incomplete). The
// ASCII test comes first. Calls Decode 256 times, and 256 times more for
// each byte that starts a longer character.
[[nodiscard]] CodePageVerdict JudgeCodePage(CodePageConverter& page);

// Why a page is refused, for example "some of its characters take more
// than two bytes"; empty for kUsable.
[[nodiscard]] std::string_view CodePageRefusalReason(CodePageVerdict verdict) noexcept;

// The one refusal message of every front end: "code page '" + the name
// escaped (EscapeForMessage) + "' cannot be used: " + the reason + "; use a
// code page in which ASCII is ASCII and characters take one or two bytes,
// such as cp1252 or cp932". `name` is the page's name as the user gave it,
// not yet escaped. Throws std::bad_alloc.
[[nodiscard]] std::string CodePageRefusal(std::string_view name, CodePageVerdict verdict);

}  // namespace varnok
