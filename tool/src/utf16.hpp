// UTF-8 and the UTF-16 of Windows' wide interfaces.
#pragma once

#include <string>
#include <string_view>

namespace varnok::tool {

// `wide` as UTF-8. An unpaired surrogate, which UTF-8 cannot hold, comes
// out as the three bytes its value would take, so that it still reads
// back as itself (and as invalid UTF-8 wherever text is checked).
[[nodiscard]] std::string Utf8FromUtf16(std::u16string_view wide);

// `utf8` as UTF-16; the reverse of Utf8FromUtf16, so the three-byte forms
// of surrogates come back as themselves. Any other invalid byte becomes
// U+FFFD. For names and values, not for texts, which are checked first.
[[nodiscard]] std::u16string Utf16FromUtf8(std::string_view utf8);

}  // namespace varnok::tool
