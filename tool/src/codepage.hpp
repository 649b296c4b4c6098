// Conversion between the terminal's UTF-8 and a host program's code page.
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

namespace varnok::tool {

// One iconv conversion descriptor, closed on destruction.
class Iconv {
 public:
  // Not open.
  Iconv() noexcept;
  // Opens a conversion from `from` to `to`; IsOpen() tells whether it worked.
  Iconv(const std::string& to, const std::string& from) noexcept;
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  Iconv(Iconv&& other) noexcept;
  Iconv& operator=(Iconv&& other) noexcept;
  ~Iconv();

  [[nodiscard]] bool IsOpen() const noexcept;
  [[nodiscard]] iconv_t Get() const noexcept { return cd_; }

 private:
  iconv_t cd_;
};

// A code page such as cp1252 or cp932, both directions open at once.
// Conversions are exact: nothing is replaced, dropped or approximated.
class CodePage {
 public:
  // Opens the code page `name` as iconv knows it, in any case; "windows-NNN"
  // is also tried as "CPNNN". Throws UsageError when iconv knows no such
  // name or the name asks for a conversion variant ("//...").
  explicit CodePage(std::string_view name);

  // UTF-8 text as code page bytes. Throws ItemError, with the 1-based byte
  // position in `utf8`, when the input is not valid UTF-8 or holds a
  // character the code page lacks.
  [[nodiscard]] std::string FromUtf8(std::string_view utf8);

  // Code page bytes as UTF-8 text. Throws ItemError, with the 1-based byte
  // position in `bytes`, when they are not a valid sequence in the code page.
  [[nodiscard]] std::string ToUtf8(std::string_view bytes);

  // The name as the user gave it (escaped), for messages.
  [[nodiscard]] const std::string& Name() const noexcept { return name_; }

 private:
  std::string name_;
  Iconv toCodePage_;
  Iconv toUtf8_;
};

// The code point of the UTF-8 sequence at the start of `bytes`, or -1 when
// it is not a valid, shortest-form sequence of a scalar value.
[[nodiscard]] long DecodeUtf8(std::string_view bytes) noexcept;

}  // namespace varnok::tool
