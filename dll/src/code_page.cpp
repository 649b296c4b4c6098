#include "code_page.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace varnok::dll {

std::uint32_t ChooseCodePage(std::uint32_t version, std::string_view localeAnsiCodePage) noexcept {
  const bool nt = (version & 0x80000000U) == 0;
  const std::uint32_t major = version & 0xFFU;
  if (nt && major > 4) return CP_THREAD_ACP;

  std::uint32_t codePage = 0;
  const char* first = localeAnsiCodePage.data();
  const char* last = first + localeAnsiCodePage.size();
  const auto [end, error] = std::from_chars(first, last, codePage);
  if (localeAnsiCodePage.empty() || error != std::errc() || end != last) return 0;
  return codePage;
}

namespace {

std::uint32_t CodePageOfThisSystem() noexcept {
  // Six characters hold any code page number and its terminator.
  std::array<char, 8> text{};
  const int written = GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, text.data(),
                                     static_cast<int>(text.size()));
  // `written` counts the terminator; 0 means the locale gave nothing.
  const std::string_view number =
      written > 0 ? std::string_view(text.data(), static_cast<std::size_t>(written) - 1)
                  : std::string_view();
  return ChooseCodePage(GetVersion(), number);
}

// Decided at load, during process attach, as the run-time starts.
const std::uint32_t conversionCodePage = CodePageOfThisSystem();

}  // namespace

std::uint32_t ConversionCodePage() noexcept { return conversionCodePage; }

}  // namespace varnok::dll
