/*
 * Decides whether a converter's code page is usable and words the refusal if not. JudgeCodePage
 * first requires ASCII to survive in both directions, then limits characters to two bytes, and
 * stops at the first rule broken. Its verdict goes to CodePageRefusal, which puts the reason from
 * CodePageRefusalReason into a full message.
 */
#include "varnok/code_page_rule.hpp"

#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {

CodePageVerdict JudgeCodePage(CodePageConverter& page) {
  for (int b = 0; b < 0x80; ++b) {
    const char one = static_cast<char>(b);
    const PageDecoded decoded = page.Decode(std::string_view(&one, 1));
    if (decoded.read != PageRead::kOneCharacter || decoded.codePoint != static_cast<char32_t>(b) ||
        !page.EncodesAsciiAsItself(one)) {
      return CodePageVerdict::kAsciiNotSingleBytes;
    }
  }
  const std::size_t longest = page.LongestCharacter();
  // A length of 0 settles nothing, so the page is then probed byte by byte below.
  if (longest != 0)
    return longest > 2 ? CodePageVerdict::kCharactersTooLong : CodePageVerdict::kUsable;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    const char first = static_cast<char>(lead);
    if (page.Decode(std::string_view(&first, 1)).read != PageRead::kIncomplete) continue;
    for (int trail = 0; trail < 0x100; ++trail) {
      const char two[] = {first, static_cast<char>(trail)};
      // A character still incomplete after two bytes needs at least a third; one such pair is
      // enough to refuse the page.
      if (page.Decode(std::string_view(two, 2)).read == PageRead::kIncomplete) {
        return CodePageVerdict::kCharactersTooLong;
      }
    }
  }
  return CodePageVerdict::kUsable;
}

std::string_view CodePageRefusalReason(CodePageVerdict verdict) noexcept {
  switch (verdict) {
    case CodePageVerdict::kAsciiNotSingleBytes:
      return "ASCII characters are not single bytes of their own";
    case CodePageVerdict::kCharactersTooLong:
      return "some of its characters take more than two bytes";
    case CodePageVerdict::kUsable:
      break;
  }
  return {};
}

std::string CodePageRefusal(std::string_view name, CodePageVerdict verdict) {
  return "code page '" + EscapeForMessage(name) +
         "' cannot be used: " + std::string(CodePageRefusalReason(verdict)) +
         "; use a code page in which ASCII is ASCII and characters take one or two bytes, such as "
         "cp1252 or cp932";
}

}  // namespace varnok
