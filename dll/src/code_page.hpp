// The code page in which results are converted to UTF-16.
#pragma once

#include <cstdint>
#include <string_view>

namespace varnok::dll {

// The conversion code page for a system whose GetVersion() returned
// `version`, the thread locale's LOCALE_IDEFAULTANSICODEPAGE text being
// `localeAnsiCodePage` (without its terminator).
// Windows 2000 and later (NT platform, high bit of `version` clear, major
// version in the low byte above 4): CP_THREAD_ACP, so each call uses its
// thread's code page. Earlier systems: the locale text as a decimal number,
// or 0 (the system ANSI code page) when it is not one.
[[nodiscard]] std::uint32_t ChooseCodePage(std::uint32_t version,
                                           std::string_view localeAnsiCodePage) noexcept;

// The choice above for this system, made once when the library is loaded.
[[nodiscard]] std::uint32_t ConversionCodePage() noexcept;

}  // namespace varnok::dll
