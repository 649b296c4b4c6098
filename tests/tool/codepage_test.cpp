#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "codepage.hpp"
#include "errors.hpp"
#include "escape.hpp"

namespace {

using varnok::tool::CodePage;
using varnok::tool::ItemError;

std::string FromUtf8Error(CodePage& cp, std::string_view text) {
  try {
    (void)cp.FromUtf8(text);
  } catch (const ItemError& e) {
    return e.what();
  }
  return "no error";
}

std::string ToUtf8Error(CodePage& cp, std::string_view bytes) {
  try {
    (void)cp.ToUtf8(bytes);
  } catch (const ItemError& e) {
    return e.what();
  }
  return "no error";
}

TEST(CodePageTest, ConvertsBothWays) {
  // {code page, UTF-8 text, code page bytes}
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"cp1252", "caf\xC3\xA9", "caf\xE9"},
      {"cp1252", "\xE2\x82\xAC 5", "\x80 5"},  // the euro sign lives at 0x80
      {"cp1252", "\xC3\xBF", "\xFF"},          // what a zero text byte decodes to
      {"cp932", "\xE3\x81\x82", "\x82\xA0"},
      {"cp932",
       "a\xEF\xBD\xB1"
       "b",
       "a\xB1"
       "b"},  // half-width katakana: one byte
      {"cp1252", "", ""},
  };
  for (const auto& [name, utf8, bytes] : cases) {
    CodePage cp(name);
    EXPECT_EQ(cp.FromUtf8(utf8), bytes) << name << " " << varnok::tool::Escape(utf8);
    EXPECT_EQ(cp.ToUtf8(bytes), utf8) << name << " " << varnok::tool::Escape(bytes);
  }
}

TEST(CodePageTest, AcceptsCommonSpellingsAndRefusesTheRest) {
  for (const char* name :
       {"cp1252", "CP1252", "windows-1252", "Windows-1252", "cp932", "windows-932", "iso-8859-1"}) {
    EXPECT_NO_THROW(CodePage{name}) << name;
  }
  EXPECT_EQ(CodePage("windows-932").FromUtf8("\xE3\x81\x82"), "\x82\xA0");
  // A conversion suffix would let iconv replace or drop characters.
  for (const char* name : {"cp1252//TRANSLIT", "cp1252//IGNORE", "klingon", "", "cp99999"}) {
    EXPECT_THROW(CodePage{name}, varnok::tool::UsageError) << name;
  }
  try {
    CodePage cp("no\x1b[such");
    FAIL();
  } catch (const varnok::tool::UsageError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("unknown code page 'no\\x1B[such'")) << e.what();
  }
}

TEST(CodePageTest, RefusesWhatItCannotConvertAndSaysWhere) {
  CodePage cp1252("cp1252");
  EXPECT_EQ(FromUtf8Error(cp1252, "a\xE3\x81\x82"),
            "character U+3042 at byte 2 has no cp1252 equivalent");
  EXPECT_EQ(FromUtf8Error(cp1252, "\xF0\x9F\x98\x80"),
            "character U+1F600 at byte 1 has no cp1252 equivalent");
  EXPECT_EQ(FromUtf8Error(cp1252, "ab\xFF"), "text is not valid UTF-8 at byte 3 (0xFF)");
  EXPECT_EQ(FromUtf8Error(cp1252, "a\xE3\x81"), "text is not valid UTF-8 at byte 2 (0xE3)");
  EXPECT_EQ(FromUtf8Error(cp1252, "\xC0\x80"), "text is not valid UTF-8 at byte 1 (0xC0)");
  EXPECT_EQ(ToUtf8Error(cp1252, "ok\x81"), "decoded text is not valid cp1252 at byte 3 (0x81)");

  CodePage cp932("cp932");
  EXPECT_EQ(ToUtf8Error(cp932, "ab\x82"),
            "decoded text ends in an incomplete cp932 character at byte 3 (0x82)");
  EXPECT_EQ(FromUtf8Error(cp932, "\xC3\xA9"), "character U+00E9 at byte 1 has no cp932 equivalent");

  // Near neighbours and dropped characters are refused too: each of these
  // would read back as something else.
  EXPECT_EQ(FromUtf8Error(cp932, "x\xC2\xA5"),
            "character U+00A5 at byte 2 has no cp932 equivalent");
  EXPECT_EQ(FromUtf8Error(cp932, "\xE2\x88\x92"),
            "character U+2212 at byte 1 has no cp932 equivalent");
  EXPECT_EQ(FromUtf8Error(cp1252, "ab\xF3\xA0\x80\x81"),
            "character U+E0001 at byte 3 has no cp1252 equivalent");

  // A failure leaves nothing behind for the next item.
  EXPECT_EQ(cp1252.FromUtf8("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(cp932.ToUtf8("\x82\xA0"), "\xE3\x81\x82");
}

TEST(CodePageTest, StatefulEncodingsAreClosedAndRestartedPerItem) {
  CodePage jis("ISO-2022-JP");
  const std::string expected = "\x1B$B$\"\x1B(B";  // shift in, あ, shift back out
  EXPECT_EQ(jis.FromUtf8("\xE3\x81\x82"), expected);
  EXPECT_EQ(jis.FromUtf8("\xE3\x81\x82"), expected);
}

TEST(CodePageTest, DecodesOnlyShortestFormScalarValues) {
  using varnok::tool::DecodeUtf8;
  const std::vector<std::pair<std::string, long>> cases = {
      {"A", 0x41},
      {"\xC3\xA9", 0xE9},
      {"\xE3\x81\x82", 0x3042},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
      {"", -1},
      {"\x80", -1},              // a lone continuation byte
      {"\xC1\xBF", -1},          // overlong
      {"\xE0\x80\x80", -1},      // overlong
      {"\xED\xA0\x80", -1},      // a surrogate
      {"\xF4\x90\x80\x80", -1},  // past U+10FFFF
      {"\xE3\x81", -1},          // cut short
      {"\xE3\x41\x82", -1},      // not a continuation byte
  };
  for (const auto& [bytes, value] : cases) {
    EXPECT_EQ(DecodeUtf8(bytes), value) << varnok::tool::Escape(bytes);
  }
}

}  // namespace
