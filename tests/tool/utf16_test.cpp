// UTF-8 and the UTF-16 of Windows' wide interfaces, both ways.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "utf16.hpp"
#include "varnok/cipher.hpp"

namespace {

TEST(Utf16Test, WideArgumentsAndNamesTurnIntoUtf8AndBack) {
  using varnok::tool::Utf16FromUtf8;
  using varnok::tool::Utf8FromUtf16;
  // {UTF-16, UTF-8}: ASCII, two- and three-byte forms, a pair, and a lone
  // surrogate, which keeps its three-byte form so that it reads back.
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"abc", "abc"},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {u"\u3042", "\xE3\x81\x82"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(1, char16_t{0xD800}) + u"x", "\xED\xA0\x80x"},
      {u"", ""},
  };
  for (const auto& [wide, utf8] : cases) {
    EXPECT_EQ(Utf8FromUtf16(wide), utf8) << varnok::EscapeForMessage(utf8);
    EXPECT_EQ(Utf16FromUtf8(utf8), wide) << varnok::EscapeForMessage(utf8);
  }
  // Bytes that are no UTF-8 at all become U+FFFD, one each.
  EXPECT_EQ(Utf16FromUtf8("a\xFF\xC0\x80"), u"a\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(Utf16FromUtf8("\xE3\x81"), u"\uFFFD\uFFFD");
}

}  // namespace
