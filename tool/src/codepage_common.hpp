// What both code page implementations share: names, messages and UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::tool::codepage {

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

// Throws the error for `utf8` failing at `offset`: the character there has no
// equivalent in the page `escapedName`, or it is not valid UTF-8.
[[noreturn]] void ThrowFromUtf8Failure(std::string_view utf8, std::size_t offset,
                                       const std::string& escapedName);

// Throws the error for code page `bytes` failing at `offset`; `incomplete` when
// the bytes end inside a character.
[[noreturn]] void ThrowToUtf8Failure(std::string_view bytes, std::size_t offset, bool incomplete,
                                     const std::string& escapedName);

[[noreturn]] void ThrowUnknownPage(const std::string& escapedName);

// The page exists but is not ASCII-compatible single- or double-byte;
// `why` says what it is instead.
[[noreturn]] void ThrowUnusablePage(const std::string& escapedName, std::string_view why);

inline constexpr std::string_view kNotAscii = "ASCII characters are not single bytes of their own";
inline constexpr std::string_view kTooLong = "some of its characters take more than two bytes";

}  // namespace varnok::tool::codepage
