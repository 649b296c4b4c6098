// Conversion between the terminal's UTF-8 and a host program's code page,
// through the core's tables of Windows' own conversions (varnok/code_pages.hpp),
// on every system alike.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace varnok::tool {

// A code page such as cp1252 or cp932: one in which ASCII is ASCII and every
// character takes one or two bytes, as the host programs' code pages do.
// Conversions are exact: nothing is replaced, dropped or approximated.
class CodePage {
 public:
  // Opens the code page `name`, in any case: cpNNN, windows-NNN, ibmNNN, a
  // bare number NNN, iso-8859-N, or one of iconv's names for the same page
  // (varnok::CodePageTable). Throws UsageError naming the page when the core
  // carries no such page, or when the page is not one of the kind above
  // (UTF-16, UTF-32, UCS-2, UTF-7, UTF-8, EBCDIC, ...).
  explicit CodePage(std::string_view name);
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;
  CodePage(CodePage&& other) noexcept;
  CodePage& operator=(CodePage&& other) noexcept;
  ~CodePage();

  // UTF-8 text as code page bytes. Throws ItemError, with the 1-based byte
  // position in `utf8`, when the input is not valid UTF-8 or holds a
  // character the code page lacks or would give back as another.
  [[nodiscard]] std::string FromUtf8(std::string_view utf8);

  // Code page bytes as UTF-8 text. Throws ItemError, with the 1-based byte
  // position in `bytes`, when they are not a valid sequence in the code page.
  [[nodiscard]] std::string ToUtf8(std::string_view bytes);

  // The same for a text of any length, given in pieces of any size, in
  // constant memory: Start..., then ...Piece for each piece in order, then
  // Finish.... Each appends to `out` what the text converts to so far; a
  // character cut by the end of a piece waits for the next piece. The
  // results, and the errors with their positions counted from the start of
  // the text, are those of the one-shot calls on the whole text. After a
  // throw the text is over: the next one begins with Start....
  void StartFromUtf8();
  void FromUtf8Piece(std::string_view utf8, std::string& out);
  void FinishFromUtf8(std::string& out);
  void StartToUtf8();
  void ToUtf8Piece(std::string_view bytes, std::string& out);
  void FinishToUtf8(std::string& out);

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Whether a UTF-8 reader takes the three-byte forms of the surrogates
// U+D800 to U+DFFF, which are no characters: texts never hold them, but a
// Windows name or argument may hold an unpaired half, kept in that form.
enum class Surrogates { kRefused, kTaken };

// The code point of the UTF-8 sequence at the start of `bytes`, or -1 when
// it is not a valid, shortest-form sequence of a scalar value (or, when
// taken, of a surrogate).
[[nodiscard]] long DecodeUtf8(std::string_view bytes,
                              Surrogates surrogates = Surrogates::kRefused) noexcept;

}  // namespace varnok::tool
