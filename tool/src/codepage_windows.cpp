// Code pages through Windows' own tables: MultiByteToWideChar and
// WideCharToMultiByte, the calls Varnok.dll converts its results with, so
// varnok.exe reads bytes exactly as a host's copy of the library does.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "codepage.hpp"
#include "codepage_common.hpp"
#include "errors.hpp"
#include "utf16.hpp"
#include "varnok/cipher.hpp"
#include "varnok/code_page_rule.hpp"

namespace varnok::tool {
namespace {

using codepage::ThrowFromUtf8Failure;
using codepage::ThrowToUtf8Failure;

// The Unicode forms have numbers, but no table these calls can use; they
// are named here, with what the rule would find in them, so that they are
// refused as on Linux, not as unknown. A page looked up by number is kUsable
// until its tables are judged.
struct Alias {
  std::string_view name;
  CodePageVerdict verdict;
  unsigned number;
};
constexpr auto kNotAscii = CodePageVerdict::kAsciiNotSingleBytes;
constexpr std::array kAliases = {
    Alias{"utf-8", CodePageVerdict::kCharactersTooLong, 65001},
    Alias{"utf-7", kNotAscii, 65000},
    Alias{"utf-16", kNotAscii, 1200},
    Alias{"utf-16le", kNotAscii, 1200},
    Alias{"utf-16be", kNotAscii, 1201},
    Alias{"ucs-2", kNotAscii, 1200},
    Alias{"ucs-2le", kNotAscii, 1200},
    Alias{"ucs-2be", kNotAscii, 1201},
    Alias{"utf-32", kNotAscii, 12000},
    Alias{"utf-32le", kNotAscii, 12000},
    Alias{"utf-32be", kNotAscii, 12001},
    Alias{"ucs-4", kNotAscii, 12000},
};

std::optional<Alias> Lookup(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  for (const Alias& alias : kAliases) {
    if (alias.name == lower) return alias;
  }
  if (const std::optional<unsigned> number = codepage::WindowsNumber(name)) {
    for (const Alias& alias : kAliases) {
      if (alias.number == *number) return alias;
    }
    return Alias{name, CodePageVerdict::kUsable, *number};
  }
  return std::nullopt;
}

int CheckedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(INT_MAX)) throw std::bad_alloc();
  return static_cast<int>(size);
}

const wchar_t* Wide(const std::u16string& text) noexcept {
  return reinterpret_cast<const wchar_t*>(text.data());  // UTF-16 either way
}

}  // namespace

class CodePage::Impl {
 public:
  Impl(std::string_view name, unsigned number) : name_(EscapeForMessage(name)), number_(number) {
    CPINFO info{};
    if (GetCPInfo(number_, &info) == 0) codepage::ThrowUnknownPage(name_);
    doubleByte_ = info.MaxCharSize == 2;
    for (std::size_t b = 0; b < lead_.size() && doubleByte_; ++b) {
      lead_[b] = IsDBCSLeadByteEx(number_, static_cast<BYTE>(b)) != 0;
    }
    Probe probe(*this, info.MaxCharSize);
    codepage::RequireUsablePage(name, probe);
  }

  // The page's calls keep no state from one call to the next, so each
  // piece of whole characters converts on its own.
  void FromUtf8Whole(std::string_view utf8, std::uint64_t base, std::string& out) {
    std::u16string& wide = wide_;
    wide.clear();
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
      const long c = DecodeUtf8(utf8.substr(i));
      if (c < 0) ThrowFromUtf8Failure(utf8, i, base, name_);
      const std::size_t length = codepage::Utf8Length(c);
      wide += Utf16FromUtf8(utf8.substr(i, length));
      i += length;
    }
    std::string& bytes = bytes_;
    std::optional<std::u16string> back;
    if (Encode(wide, bytes) && (back = Decode(bytes)) && *back == wide) {
      out += bytes;
      return;
    }
    // Find the first character that does not make the trip on its own.
    for (std::size_t i = 0; i < utf8.size();) {
      const std::size_t length = codepage::Utf8Length(DecodeUtf8(utf8.substr(i)));
      const std::u16string one = Utf16FromUtf8(utf8.substr(i, length));
      if (!Encode(one, bytes) || (back = Decode(bytes), !back || *back != one)) {
        ThrowFromUtf8Failure(utf8, i, base, name_);
      }
      i += length;
    }
    ThrowFromUtf8Failure(utf8, 0, base, name_);
  }

  std::size_t ToUtf8Some(std::string_view bytes, std::uint64_t base, std::string& out) const {
    // Characters are found from the start: a trail byte may look like a lead.
    std::size_t end = 0;
    while (end < bytes.size()) end += lead_[static_cast<unsigned char>(bytes[end])] ? 2 : 1;
    // A last byte that leads a character waits for the next piece.
    const std::size_t whole = end > bytes.size() ? bytes.size() - 1 : bytes.size();
    bytes = bytes.substr(0, whole);
    if (const std::optional<std::u16string> wide = Decode(bytes)) {
      out += Utf8FromUtf16(*wide);
      return whole;
    }
    // Find the first character that does not read.
    for (std::size_t i = 0; i < bytes.size();) {
      const std::size_t length = lead_[static_cast<unsigned char>(bytes[i])] ? 2 : 1;
      if (!Decode(bytes.substr(i, length))) ThrowToUtf8Failure(bytes, i, false, base, name_);
      i += length;
    }
    ThrowToUtf8Failure(bytes, 0, false, base, name_);
  }

  void FinishToUtf8(std::string_view rest, std::uint64_t base) const {
    if (!rest.empty()) ThrowToUtf8Failure(rest, 0, true, base, name_);
  }

 private:
  // What the page's calls make of single bytes and pairs, as the core's
  // code-page rule asks; the system states the longest character.
  class Probe final : public CodePageConverter {
   public:
    Probe(const Impl& page, std::size_t longest) noexcept : page_(page), longest_(longest) {}

    PageDecoded Decode(std::string_view bytes) override {
      const std::optional<std::u16string> wide = page_.Decode(bytes);
      if (!wide) {
        const bool lead = bytes.size() == 1 && page_.lead_[static_cast<unsigned char>(bytes[0])];
        return {lead ? PageRead::kIncomplete : PageRead::kInvalid, 0};
      }
      const std::string utf8 = Utf8FromUtf16(*wide);
      const long codePoint = DecodeUtf8(utf8);
      if (codePoint < 0 || utf8.size() != codepage::Utf8Length(codePoint)) {
        return {PageRead::kInvalid, 0};
      }
      return {PageRead::kOneCharacter, static_cast<char32_t>(codePoint)};
    }

    bool EncodesAsciiAsItself(char ascii) override {
      std::string back;
      return page_.Encode(std::u16string(1, static_cast<char16_t>(ascii)), back) &&
             back == std::string(1, ascii);
    }

    std::size_t LongestCharacter() override { return longest_; }

   private:
    const Impl& page_;
    std::size_t longest_;
  };

  // The page's bytes as UTF-16, nullopt when they hold an invalid sequence.
  [[nodiscard]] std::optional<std::u16string> Decode(std::string_view bytes) const {
    if (bytes.empty()) return std::u16string();
    const int length = CheckedLength(bytes.size());
    const int size =
        MultiByteToWideChar(number_, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size <= 0) return std::nullopt;
    std::u16string wide(static_cast<std::size_t>(size), u'\0');
    if (MultiByteToWideChar(number_, MB_ERR_INVALID_CHARS, bytes.data(), length,
                            reinterpret_cast<wchar_t*>(wide.data()), size) != size) {
      return std::nullopt;
    }
    return wide;
  }

  // UTF-16 as the page's bytes with no best fit: false when some character
  // has no byte form of its own.
  [[nodiscard]] bool Encode(const std::u16string& wide, std::string& out) const {
    out.clear();
    if (wide.empty()) return true;
    const int length = CheckedLength(wide.size());
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(number_, WC_NO_BEST_FIT_CHARS, Wide(wide), length, nullptr,
                                         0, nullptr, &usedDefault);
    if (size <= 0 || usedDefault != FALSE) return false;
    out.resize(static_cast<std::size_t>(size));
    return WideCharToMultiByte(number_, WC_NO_BEST_FIT_CHARS, Wide(wide), length, out.data(), size,
                               nullptr, &usedDefault) == size &&
           usedDefault == FALSE;
  }

  std::string name_;
  UINT number_;
  bool doubleByte_ = false;
  std::array<bool, 256> lead_{};  // bytes that start a two-byte character
  std::u16string wide_;           // scratch, kept for the next piece
  std::string bytes_;
};

CodePage::CodePage(std::string_view name) {
  const std::string escaped = EscapeForMessage(name);
  const std::optional<Alias> alias = Lookup(name);
  if (!alias) codepage::ThrowUnknownPage(escaped);
  if (alias->verdict != CodePageVerdict::kUsable) codepage::ThrowUnusablePage(name, alias->verdict);
  impl_ = std::make_unique<Impl>(name, alias->number);
}

CodePage::CodePage(CodePage&& other) noexcept = default;
CodePage& CodePage::operator=(CodePage&& other) noexcept = default;
CodePage::~CodePage() = default;

namespace codepage {

void StartFromUtf8(CodePage::Impl& /*page*/) {}
void FromUtf8Whole(CodePage::Impl& page, std::string_view utf8, std::uint64_t base,
                   std::string& out) {
  page.FromUtf8Whole(utf8, base, out);
}
void FinishFromUtf8(CodePage::Impl& /*page*/, std::uint64_t /*base*/, std::string& /*out*/) {}
void StartToUtf8(CodePage::Impl& /*page*/) {}
std::size_t ToUtf8Some(CodePage::Impl& page, std::string_view bytes, std::uint64_t base,
                       std::string& out) {
  return page.ToUtf8Some(bytes, base, out);
}
void FinishToUtf8(CodePage::Impl& page, std::string_view rest, std::uint64_t base,
                  std::string& /*out*/) {
  page.FinishToUtf8(rest, base);
}

}  // namespace codepage

}  // namespace varnok::tool
