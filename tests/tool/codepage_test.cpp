#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "codepage.hpp"
#include "errors.hpp"
#include "varnok/cipher.hpp"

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
    EXPECT_EQ(cp.FromUtf8(utf8), bytes) << name << " " << varnok::EscapeForMessage(utf8);
    EXPECT_EQ(cp.ToUtf8(bytes), utf8) << name << " " << varnok::EscapeForMessage(bytes);
  }
}

TEST(CodePageTest, AcceptsCommonSpellingsAndRefusesTheRest) {
  for (const char* name : {"cp1252", "CP1252", "windows-1252", "Windows-1252", "1252", "cp932",
                           "windows-932", "932", "iso-8859-1", "ISO-8859-15", "28605"}) {
    EXPECT_NO_THROW(CodePage{name}) << name;
  }
  EXPECT_EQ(CodePage("windows-932").FromUtf8("\xE3\x81\x82"), "\x82\xA0");
  EXPECT_EQ(CodePage("28605").FromUtf8("\xE2\x82\xAC"), "\xA4");  // iso-8859-15's euro
  // iconv's conversion suffixes (//TRANSLIT, //IGNORE) name no page.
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

// `text` converted in pieces of `size` bytes (then the rest), or the error.
std::string FromUtf8InPieces(CodePage& cp, std::string_view text, std::size_t size) {
  std::string out;
  try {
    cp.StartFromUtf8();
    for (std::size_t i = 0; i < text.size(); i += size) cp.FromUtf8Piece(text.substr(i, size), out);
    cp.FinishFromUtf8(out);
  } catch (const ItemError& e) {
    return std::string("error: ") + e.what();
  }
  return out;
}

std::string ToUtf8InPieces(CodePage& cp, std::string_view bytes, std::size_t size) {
  std::string out;
  try {
    cp.StartToUtf8();
    for (std::size_t i = 0; i < bytes.size(); i += size) cp.ToUtf8Piece(bytes.substr(i, size), out);
    cp.FinishToUtf8(out);
  } catch (const ItemError& e) {
    return std::string("error: ") + e.what();
  }
  return out;
}

TEST(CodePageTest, InPiecesOfAnySizeConvertsAsWhole) {
  // Pieces cut characters of one to four bytes anywhere; results and the
  // positions in errors must not depend on where.
  const std::string ja = "a\xE3\x81\x82\xEF\xBD\xB1\xE6\xBC\xA2";  // a, hiragana, katakana, kanji
  const std::string jaBytes = "a\x82\xA0\xB1\x8A\xBF";
  const std::string fr =
      "caf\xC3\xA9 \xE2\x82\xAC"
      "5";
  const std::string frBytes =
      "caf\xE9 \x80"
      "5";
  // {code page, UTF-8 text, what FromUtf8 gives}
  const std::vector<std::tuple<std::string, std::string, std::string>> from = {
      {"cp932", ja + ja + ja, jaBytes + jaBytes + jaBytes},
      {"cp932", ja + ja + ja + "x\xC2\xA5" + ja,
       "error: character U+00A5 at byte 32 has no cp932 equivalent"},
      {"cp932", ja + ja + "\xC3\xA9" + ja,
       "error: character U+00E9 at byte 21 has no cp932 equivalent"},
      {"cp932", ja + ja + "\xE3\x81", "error: text is not valid UTF-8 at byte 21 (0xE3)"},
      {"cp932", ja + ja + "\xE3\x81" + ja, "error: text is not valid UTF-8 at byte 21 (0xE3)"},
      {"cp1252", fr + fr + fr, frBytes + frBytes + frBytes},
      {"cp1252", fr + fr + "\xF0\x9F\x98\x80" + fr,
       "error: character U+1F600 at byte 21 has no cp1252 equivalent"},
      {"cp1252", fr + "\xFF" + fr, "error: text is not valid UTF-8 at byte 11 (0xFF)"},
  };
  for (const auto& [name, text, expected] : from) {
    CodePage cp(name);
    for (std::size_t size = 1; size <= text.size(); ++size) {
      ASSERT_EQ(FromUtf8InPieces(cp, text, size), expected) << name << " in pieces of " << size;
    }
  }
  // {code page, bytes, what ToUtf8 gives}
  const std::vector<std::tuple<std::string, std::string, std::string>> to = {
      {"cp932", jaBytes + jaBytes + jaBytes, ja + ja + ja},
      {"cp932", jaBytes + jaBytes + "\x82\x20" + jaBytes,
       "error: decoded text is not valid cp932 at byte 13 (0x82)"},
      {"cp932", jaBytes + jaBytes + "\x82",
       "error: decoded text ends in an incomplete cp932 character at byte 13 (0x82)"},
      {"cp1253", "abc\xE1\xE2\xAA", "error: decoded text is not valid cp1253 at byte 6 (0xAA)"},
  };
  for (const auto& [name, bytes, expected] : to) {
    CodePage cp(name);
    for (std::size_t size = 1; size <= bytes.size(); ++size) {
      ASSERT_EQ(ToUtf8InPieces(cp, bytes, size), expected) << name << " in pieces of " << size;
    }
  }
}

TEST(CodePageTest, RefusesPagesWhereAsciiIsNotAsciiOrCharactersAreLonger) {
  // Each would let the cipher see bytes that no host passes, or split a
  // character across what looks like ASCII.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UTF-16", "ASCII characters are not single bytes of their own"},
      {"UTF-16LE", "ASCII characters are not single bytes of their own"},
      {"UTF-32", "ASCII characters are not single bytes of their own"},
      {"UCS-2", "ASCII characters are not single bytes of their own"},
      {"UTF-7", "ASCII characters are not single bytes of their own"},
      {"IBM037", "ASCII characters are not single bytes of their own"},  // EBCDIC
      {"ISO-2022-JP", "ASCII characters are not single bytes of their own"},
      {"UTF-8", "some of its characters take more than two bytes"},
      {"GB18030", "some of its characters take more than two bytes"},
  };
  for (const auto& [name, why] : cases) {
    try {
      CodePage cp(name);
      ADD_FAILURE() << name << " accepted";
    } catch (const varnok::tool::UsageError& e) {
      const std::string expected = "code page '" + name + "' cannot be used: ";
      EXPECT_TRUE(std::string(e.what()).starts_with(expected + why)) << e.what();
    }
  }
}

TEST(CodePageTest, ReadsBytesAsWindowsDoes) {
  // Windows gives the bytes cp1252 leaves unassigned the C1 controls of the
  // same value; glibc's table refuses them.
  CodePage cp1252("cp1252");
  EXPECT_EQ(cp1252.ToUtf8("\x81\x8D\x8F\x90\x9D"), "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D");
  EXPECT_EQ(cp1252.FromUtf8("\xC2\x81\xC2\x9D"), "\x81\x9D");
  // So do the other ANSI pages, and only for bytes they leave unassigned.
  EXPECT_EQ(CodePage("1250").ToUtf8("\x81\x80"), "\xC2\x81\xE2\x82\xAC");
  CodePage cp1253("cp1253");
  EXPECT_EQ(ToUtf8Error(cp1253, "\xAA"), "decoded text is not valid cp1253 at byte 1 (0xAA)");
  EXPECT_EQ(FromUtf8Error(cp1252, "\xC2\x80"),
            "character U+0080 at byte 1 has no cp1252 equivalent");
  // The user-defined characters of the double-byte pages are Windows' Private
  // Use Area characters, and 80 in cp932 and cp949 is U+0080, on every system.
  EXPECT_EQ(CodePage("cp936").ToUtf8("\xAA\xA1"), "\xEE\x80\x80");
  EXPECT_EQ(CodePage("cp949").ToUtf8("\xC9\xA1"), "\xEE\x80\x80");
  EXPECT_EQ(CodePage("cp950").FromUtf8("\xEE\xBA\xB8"), "\x81\x40");
  EXPECT_EQ(CodePage("cp932").ToUtf8("\x80"), "\xC2\x80");
  // One byte is one character: no combining with the next, as glibc's
  // cp1255 and cp1258 would do (alef, then qamats).
  CodePage cp1255("cp1255");
  EXPECT_EQ(cp1255.ToUtf8("\xE0\xC8"), "\xD7\x90\xD6\xB8");
  EXPECT_EQ(cp1255.FromUtf8("\xD7\x90\xD6\xB8"), "\xE0\xC8");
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
    EXPECT_EQ(DecodeUtf8(bytes), value) << varnok::EscapeForMessage(bytes);
    // Taking surrogates, for Windows' wide strings, changes nothing else.
    const long taken = bytes == "\xED\xA0\x80" ? 0xD800 : value;
    EXPECT_EQ(DecodeUtf8(bytes, varnok::tool::Surrogates::kTaken), taken)
        << varnok::EscapeForMessage(bytes);
  }
  EXPECT_EQ(DecodeUtf8("\xED\xBF\xBF", varnok::tool::Surrogates::kTaken), 0xDFFF);
}

}  // namespace
