// The code pages of the host programs, as Windows converts them: the one
// table of each page that every front end converts texts and keys through,
// so that a text gives the same bytes, and the same errors, in all of them.
//
// The pages are Windows' ANSI pages (874, 1250 to 1258), its OEM pages (437,
// 720, 737, 775, 850, 852, 855, 857, 860 to 866, 869), its double-byte pages
// (932, 936, 949, 950, 1361), ISO 8859 (28591 to 28599, 28603, 28605),
// US-ASCII (20127) and KOI8 (20866, 21866): those in which ASCII is ASCII
// and characters take one or two bytes (code_page_rule.hpp). Each converts
// as MultiByteToWideChar (with MB_ERR_INVALID_CHARS) and WideCharToMultiByte
// (with WC_NO_BEST_FIT_CHARS, and nothing written for a default character)
// do: in cp1252, 0x81, 0x8D, 0x8F, 0x90 and 0x9D are the C1 controls of the
// same value. Conversions are exact: nothing is replaced, dropped or
// approximated, and the first byte that cannot be converted is named.
//
// Used so:
//   const varnok::CodePageTable page("cp1252");   // throws UnknownCodePage
//   std::string bytes = page.FromUtf8(utf8);       // throws CodePageError
//   std::string back = page.ToUtf8(bytes);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varnok {

// A name that names no page that the core carries, or one that the
// code-page rule refuses. what() is the message for the user:
//   "unknown code page 'klingon' (names such as cp1252, cp932 or 1252)"
//   "code page 'utf-8' cannot be used: ..." (CodePageRefusal's words)
class UnknownCodePage : public std::invalid_argument {
 public:
  UnknownCodePage(const std::string& message, bool refused)
      : std::invalid_argument(message), refused_(refused) {}
  // Whether the page is known and refused by the rule, not unknown.
  [[nodiscard]] bool refused() const noexcept { return refused_; }

 private:
  bool refused_;
};

enum class CodePageFailure : unsigned char {
  // UTF-8 in: not valid UTF-8 (or a surrogate's form) at the position.
  kNotUtf8,
  // UTF-8 in: the character at the position has no bytes in the page.
  kNoEquivalent,
  // Bytes in: the byte (or lead and trail) at the position is not valid.
  kInvalidBytes,
  // Bytes in: the text ends inside the character that starts at the position.
  kIncomplete,
};

// Where and why a conversion stopped. what() says both, for example
//   "character U+3042 at byte 2 has no cp1252 equivalent"
//   "text is not valid UTF-8 at byte 2 (0xE3)"
//   "decoded text is not valid cp932 at byte 4 (0x81)"
//   "decoded text ends in an incomplete cp932 character at byte 3 (0x82)"
// with the page's name as the user gave it (escaped) and 1-based byte
// positions counted from the start of the whole text.
struct CodePageFault {
  CodePageFailure failure = CodePageFailure::kNotUtf8;
  // 0-based offset of the first input byte that could not be converted.
  std::uint64_t offset = 0;
  char32_t codePoint = 0;  // kNoEquivalent: the character
  unsigned char byte = 0;  // the others: the byte at the offset
};

class CodePageError : public std::runtime_error {
 public:
  CodePageError(const CodePageFault& fault, const std::string& message)
      : std::runtime_error(message), fault_(fault) {}

  [[nodiscard]] const CodePageFault& fault() const noexcept { return fault_; }
  [[nodiscard]] CodePageFailure failure() const noexcept { return fault_.failure; }
  [[nodiscard]] std::uint64_t offset() const noexcept { return fault_.offset; }

 private:
  CodePageFault fault_;
};

// The numbers of the pages that the core carries, ascending.
[[nodiscard]] std::span<const unsigned> CodePageNumbers() noexcept;

// One page's conversions, opened by name. A value: copies share nothing
// mutable, and one table may be used from several threads at once.
class CodePageTable {
 public:
  // `name` in any case, '_' and ' ' taken as '-': cpNNN, windows-NNN,
  // ibmNNN, msNNN, winNNN (PostgreSQL's WIN1252, WIN866), a bare NNN, iso-8859-N (also iso8859-N),
  // or one of iconv's and Python's names for the same page: windows-31j, ms-kanji, mskanji, gbk,
  // uhc, johab, latinN or latin-N (of ISO 8859), us-ascii, ascii, koi8-r, koi8-u (koi8r, koi8u),
  // ms-ansi, ms-ee, ms-cyrl, ms-greek, ms-turk, ms-hebr, ms-arab, winbaltrim. Throws
  // UnknownCodePage for any other name, with the rule's words for the Unicode forms (utf-8, utf-16,
  // ...) and the pages of more than two bytes a character it knows by name; std::bad_alloc.
  explicit CodePageTable(std::string_view name);

  // The page's Windows number (1252, 932, ...).
  [[nodiscard]] unsigned number() const noexcept { return number_; }
  // The most bytes a character takes: 1 or 2.
  [[nodiscard]] unsigned longestCharacter() const noexcept { return longest_; }

  // What one byte, or a lead byte and a trail byte, decode to: a code point
  // (all in the BMP), kLeadByte for a single byte that starts a pair, or
  // kNotValid.
  static constexpr char32_t kNotValid = 0xFFFF;
  static constexpr char32_t kLeadByte = 0xFFFE;
  [[nodiscard]] char32_t DecodeByte(unsigned char byte) const noexcept;
  [[nodiscard]] char32_t DecodePair(unsigned char lead, unsigned char trail) const noexcept;
  // The bytes that `codePoint` encodes to (1 or 2, written to `out`), or 0
  // when the page has none for it.
  [[nodiscard]] std::size_t EncodeCodePoint(char32_t codePoint,
                                            std::array<unsigned char, 2>& out) const noexcept;

  // UTF-8 text as the page's bytes, appended to `out`. Throws CodePageError
  // (kNotUtf8, kNoEquivalent); std::bad_alloc. `out` then holds the bytes of
  // the characters before the failure.
  void AppendFromUtf8(std::string_view utf8, std::string& out) const;
  [[nodiscard]] std::string FromUtf8(std::string_view utf8) const;
  // The page's bytes as UTF-8 text, appended to `out`. Throws CodePageError
  // (kInvalidBytes, kIncomplete); std::bad_alloc.
  void AppendToUtf8(std::string_view bytes, std::string& out) const;
  [[nodiscard]] std::string ToUtf8(std::string_view bytes) const;

  // CodePageError's message for `fault` in this page. Throws std::bad_alloc.
  [[nodiscard]] std::string Message(const CodePageFault& fault) const;

  // The same for a text of any length given in pieces of any size, in
  // constant memory: a character cut by a piece's end waits for the next
  // piece. Results, errors and their positions are those of the whole-text
  // calls on the pieces joined. After a throw, the text is over: Start again.
  class Encoder {
   public:
    explicit Encoder(const CodePageTable& page) noexcept : page_(&page) {}
    void Start() noexcept;
    void Piece(std::string_view utf8, std::string& out);
    void Finish(std::string& out);

   private:
    const CodePageTable* page_;
    std::string carry_;  // the start of a UTF-8 sequence cut by a piece's end
    std::uint64_t done_ = 0;
  };
  class Decoder {
   public:
    explicit Decoder(const CodePageTable& page) noexcept : page_(&page) {}
    void Start() noexcept;
    void Piece(std::string_view bytes, std::string& out);
    void Finish(std::string& out);

   private:
    const CodePageTable* page_;
    int lead_ = -1;  // a lead byte cut by a piece's end
    std::uint64_t done_ = 0;
  };

 private:
  // Converts whole characters of `utf8`, the rest of the text coming after
  // `base` bytes; returns how many bytes it converted, which is less than
  // all of them only where the last sequence is cut (and `last` is false).
  std::size_t FromUtf8At(std::string_view utf8, std::uint64_t base, bool last,
                         std::string& out) const;
  std::size_t ToUtf8At(std::string_view bytes, std::uint64_t base, bool last,
                       std::string& out) const;
  [[noreturn]] void Fail(CodePageFailure failure, std::uint64_t offset, std::string_view at) const;

  std::string name_;  // as the user gave it, escaped for messages
  unsigned number_ = 0;
  unsigned longest_ = 1;
  std::span<const char16_t> table_;
  std::array<std::uint32_t, 256> rows_{};  // lead byte -> where its row starts in table_
  std::vector<std::uint16_t> bytes_;       // code point -> bytes (lead * 256 + trail), 0xFFFF: none
};

}  // namespace varnok
