// What both code page implementations share: names, messages and UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codepage.hpp"
#include "varnok/code_page_rule.hpp"

namespace varnok::tool::codepage {

// What each system's CodePage::Impl does for the pieces of one text; the
// carrying over of cut characters is shared (codepage.cpp). `base` is how
// many input bytes of the text came before, for positions in errors.
void StartFromUtf8(CodePage::Impl& page);
// `utf8` ends on a character boundary, or in bytes that are not UTF-8.
void FromUtf8Whole(CodePage::Impl& page, std::string_view utf8, std::uint64_t base,
                   std::string& out);
void FinishFromUtf8(CodePage::Impl& page, std::uint64_t base, std::string& out);
void StartToUtf8(CodePage::Impl& page);
// Converts the longest start of `bytes` that ends on a whole character and
// returns its length; the rest is the start of one character.
[[nodiscard]] std::size_t ToUtf8Some(CodePage::Impl& page, std::string_view bytes,
                                     std::uint64_t base, std::string& out);
// `rest`: what ToUtf8Some left at the end of the text.
void FinishToUtf8(CodePage::Impl& page, std::string_view rest, std::uint64_t base,
                  std::string& out);

// The Windows code page number that `name` spells: cpNNN, windows-NNN, ibmNNN or a
// bare NNN in any case, or iso-8859-N (28590 + N). nullopt for other names.
[[nodiscard]] std::optional<unsigned> WindowsNumber(std::string_view name);

// How many bytes `codePoint` takes in UTF-8 (1 to 4).
[[nodiscard]] std::size_t Utf8Length(long codePoint) noexcept;

// Appends `codePoint`, a scalar value, as UTF-8.
void AppendUtf8(std::string& out, long codePoint);

// Where `original` and its round trip `back` first differ, at a character
// boundary of `original` (which is valid UTF-8).
[[nodiscard]] std::size_t FirstDifference(std::string_view original, std::string_view back);

// How many bytes the UTF-8 sequence that `lead` starts takes, as far as its
// lead byte tells: 1 for ASCII, a continuation byte or a byte no sequence
// starts with.
[[nodiscard]] std::size_t Utf8SequenceLength(unsigned char lead) noexcept;

// Throws the error for `utf8` failing at `offset`: the character there has no
// equivalent in the page `escapedName`, or it is not valid UTF-8. `base` is
// how many bytes of the text came before `utf8`, for the position.
[[noreturn]] void ThrowFromUtf8Failure(std::string_view utf8, std::size_t offset,
                                       std::uint64_t base, const std::string& escapedName);

// Throws the error for code page `bytes` failing at `offset`; `incomplete` when
// the text ends inside a character. `base` as above.
[[noreturn]] void ThrowToUtf8Failure(std::string_view bytes, std::size_t offset, bool incomplete,
                                     std::uint64_t base, const std::string& escapedName);

[[noreturn]] void ThrowUnknownPage(const std::string& escapedName);

// Refuses the page `name` (as the user gave it) unless the core's code-page
// rule finds it usable through `page`, a system's converter for it.
void RequireUsablePage(std::string_view name, CodePageConverter& page);
// Refuses the page `name` for `verdict` (not kUsable), found by name where
// the system has no converter for it.
[[noreturn]] void ThrowUnusablePage(std::string_view name, CodePageVerdict verdict);

}  // namespace varnok::tool::codepage
