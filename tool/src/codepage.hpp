// Conversion between the terminal's UTF-8 and a host program's code page.
// On Linux the conversions come from iconv, on Windows from the system's own
// code page tables, the ones Varnok.dll converts its results with.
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
  // Opens the code page `name`, in any case: cpNNN, windows-NNN, a bare
  // number NNN, or iso-8859-N; on Linux also any other name iconv knows.
  // Throws UsageError naming the page when there is no such page, when the
  // name asks for a conversion variant ("//..."), or when the page is not
  // one of the kind above (UTF-16, UTF-32, UCS-2, UTF-7, UTF-8, EBCDIC, ...).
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

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The code point of the UTF-8 sequence at the start of `bytes`, or -1 when
// it is not a valid, shortest-form sequence of a scalar value.
[[nodiscard]] long DecodeUtf8(std::string_view bytes) noexcept;

}  // namespace varnok::tool
