/*
 * Checks the code page tables from several sides, all through public calls. The pages carried are
 * walked in full: the page rule judges each one, and each byte or pair it reads must survive being
 * written back. Hand-picked strings then pin exact bytes, accepted and refused names, and error
 * texts with their positions. The streaming encoder and decoder are held to the results of the
 * whole-text calls. On Windows a last test compares each table entry with the system's own
 * conversions.
 */
#include "varnok/code_pages.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/code_page_rule.hpp"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

using varnok::CodePageError;
using varnok::CodePageTable;

// Written out here so that ToUtf8 is compared with an independent encoding. Takes characters up to
// U+FFFF, as three bytes is the longest form it builds, and callers must first sort out the
// kLeadByte and kNotValid markers.
std::string Utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+20AC, for example: 20AC >> 12 is 2, giving E2; the middle six bits are 02, giving 82; the
    // last six are 2C, giving AC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The rule asks a page's converter what single bytes and pairs read as.
class TableConverter final : public varnok::CodePageConverter {
 public:
  explicit TableConverter(const CodePageTable& page) : page_(page) {}

  // Expects one or two bytes, never none, since the first is read unconditionally. A lone lead
  // byte is reported as incomplete rather than invalid, which tells the rule that a second byte
  // may complete it.
  varnok::PageDecoded Decode(std::string_view bytes) override {
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    char32_t c = page_.DecodeByte(b0);
    if (bytes.size() == 1) {
      if (c == CodePageTable::kLeadByte) return {varnok::PageRead::kIncomplete, 0};
    } else {
      // With two bytes the pair lookup alone decides; what the first byte reads as by itself is
      // discarded.
      c = page_.DecodePair(b0, static_cast<unsigned char>(bytes[1]));
    }
    if (c == CodePageTable::kNotValid || c == CodePageTable::kLeadByte) return {};
    return {varnok::PageRead::kOneCharacter, c};
  }

  // An ASCII character is its own UTF-8, so the same one-byte string serves as input and as
  // expected output.
  bool EncodesAsciiAsItself(char ascii) override {
    return page_.FromUtf8(std::string(1, ascii)) == std::string(1, ascii);
  }

 private:
  // Held by reference: the page must outlive the converter.
  const CodePageTable& page_;
};

// Folds position and message into one string so that a single comparison covers both. The prefix
// counts bytes from 0, while the messages count from 1. Exceptions other than CodePageError pass
// through.
std::string Error(const std::function<void()>& call) {
  try {
    call();
  } catch (const CodePageError& e) {
    return std::to_string(e.offset()) + ": " + e.what();
  }
  return "no error";
}

TEST(CodePagesTest, EveryPageCarriedIsOneTheRuleAccepts) {
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(varnok::CodePageNumbers().empty());
  for (const unsigned number : varnok::CodePageNumbers()) {
    const CodePageTable page(std::to_string(number));
    EXPECT_EQ(page.number(), number);
    TableConverter converter(page);
    EXPECT_EQ(varnok::JudgeCodePage(converter), varnok::CodePageVerdict::kUsable) << number;
  }
}

// Every valid byte and pair, read and written back: the writer gives bytes
// that read as the same character, and ASCII always as itself.
TEST(CodePagesTest, WhatEveryPageReadsItWritesBack) {
  for (const unsigned number : varnok::CodePageNumbers()) {
    const CodePageTable page(std::to_string(number));
    std::array<unsigned char, 2> out{};
    for (unsigned b = 0; b < 256; ++b) {
      const char32_t c = page.DecodeByte(static_cast<unsigned char>(b));
      // One first byte yields no reads if invalid, one if it stands alone, and up to 256 if it is
      // a lead byte.
      std::vector<std::pair<std::string, char32_t>> reads;
      if (c == CodePageTable::kLeadByte) {
        for (unsigned t = 0; t < 256; ++t) {
          const char32_t p =
              page.DecodePair(static_cast<unsigned char>(b), static_cast<unsigned char>(t));
          if (p != CodePageTable::kNotValid) {
            reads.emplace_back(std::string{static_cast<char>(b), static_cast<char>(t)}, p);
          }
        }
      } else if (c != CodePageTable::kNotValid) {
        reads.emplace_back(std::string(1, static_cast<char>(b)), c);
      }
      for (const auto& [bytes, read] : reads) {
        EXPECT_EQ(page.ToUtf8(bytes), Utf8(read)) << number;
        const std::size_t n = page.EncodeCodePoint(read, out);
        // Stops the test here, because a length of 0 would leave no bytes to read back.
        ASSERT_NE(n, 0U) << number << " U+" << std::hex << static_cast<unsigned>(read);
        const std::string back(reinterpret_cast<const char*>(out.data()), n);
        // Compares characters, not bytes, because a page may hold the same character twice: in
        // cp932 both EE EF and FA 40 read as U+2170, and only FA 40 is written.
        EXPECT_EQ(page.ToUtf8(back), Utf8(read)) << number;
        if (b < 0x80) {
          EXPECT_EQ(back, bytes);
        }
      }
    }
  }
}

// Each row is checked in both directions, so it must give the bytes the page writes, not merely
// bytes it can read. Literals are split before a "B" because a hex escape would otherwise swallow
// it as another digit.
TEST(CodePagesTest, ReadsAndWritesAsWindowsDoes) {
  // {page, UTF-8, bytes}
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"cp1252",
       "A\xC2\x81"
       "B",
       "A\x81"
       "B"},  // the C1 controls that Windows keeps in 1252
      {"cp1252", "\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D", "\x8D\x8F\x90\x9D"},
      {"cp1252", "\xE2\x82\xAC", "\x80"},
      {"cp932", "\xE3\x81\x82", "\x82\xA0"},
      {"cp932", "\xEF\xBD\xB1", "\xB1"},      // half-width katakana: one byte
      {"cp932", "\xE2\x85\xB0", "\xFA\x40"},  // small roman one: IBM's row, as Windows writes it
      {"cp936", "\xE4\xB8\xAD", "\xD6\xD0"},
      {"cp949", "\xED\x95\x9C", "\xC7\xD1"},
      {"cp950", "\xE4\xB8\xAD", "\xA4\xA4"},
      {"cp437", "\xC3\xBC", "\x81"},
      {"cp850", "\xC3\xBC", "\x81"},
      {"iso-8859-15", "\xE2\x82\xAC", "\xA4"},
      {"cp1252", "", ""},
  };
  for (const auto& [name, utf8, bytes] : cases) {
    const CodePageTable page(name);
    EXPECT_EQ(page.FromUtf8(utf8), bytes) << name << " " << varnok::EscapeForMessage(utf8);
    EXPECT_EQ(page.ToUtf8(bytes), utf8) << name << " " << varnok::EscapeForMessage(bytes);
  }
  // The NEC row's copy of the same character reads, but is not written.
  EXPECT_EQ(CodePageTable("cp932").ToUtf8("\xEE\xEF"), "\xE2\x85\xB0");
}

// Names match in either case, and prefixed, bare-number and alias spellings lead to the same page
// number. A refusal quotes the name as it was given, with control characters escaped.
TEST(CodePagesTest, TakesTheNamesInUseAndRefusesTheRest) {
  const std::vector<std::pair<std::string, unsigned>> names = {
      {"cp1252", 1252},     {"CP1252", 1252},      {"windows-1252", 1252}, {"Windows-1252", 1252},
      {"1252", 1252},       {"ms-ansi", 1252},     {"ibm850", 850},        {"IBM437", 437},
      {"cp932", 932},       {"windows-31j", 932},  {"MS_KANJI", 932},      {"gbk", 936},
      {"uhc", 949},         {"cp950", 950},        {"iso-8859-1", 28591},  {"ISO-8859-15", 28605},
      {"iso8859-2", 28592}, {"iso_8859-5", 28595}, {"latin1", 28591},      {"28605", 28605},
      {"koi8-r", 20866},    {"KOI8R", 20866},      {"WIN1252", 1252},      {"WIN866", 866},
      {"us-ascii", 20127},  {"cp874", 874},        {"windows-1258", 1258},
  };
  for (const auto& [name, number] : names) EXPECT_EQ(CodePageTable(name).number(), number) << name;

  const auto refusal = [](const std::string& name) {
    try {
      (void)CodePageTable(name);
    } catch (const varnok::UnknownCodePage& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Nothing is trimmed or approximated: a conversion suffix after a valid name makes the whole
  // name unknown.
  for (const char* name :
       {"klingon", "", "cp99999", "cp1252//TRANSLIT", "shift_jis", "big5", "euc-kr", "cp858"}) {
    EXPECT_EQ(refusal(name), "unknown code page '" + varnok::EscapeForMessage(name) +
                                 "' (names such as cp1252, cp932 or 1252)");
  }
  EXPECT_EQ(refusal("no\x1b[such"),
            "unknown code page 'no\\x1B[such' (names such as cp1252, cp932 or 1252)");
  // A recognised encoding that cannot serve is refused with its reason, not as unknown. UTF-8
  // characters can take more than the two bytes a table handles.
  EXPECT_EQ(refusal("UTF-8"),
            varnok::CodePageRefusal("UTF-8", varnok::CodePageVerdict::kCharactersTooLong));
  EXPECT_EQ(refusal("65001"),
            varnok::CodePageRefusal("65001", varnok::CodePageVerdict::kCharactersTooLong));
  // UTF-16 spends two bytes on an ASCII letter, and the EBCDIC pages put letters elsewhere: "A" is
  // C1 there, not 41.
  for (const char* name : {"utf-16", "cp1200", "ibm037", "cp500"}) {
    EXPECT_EQ(refusal(name),
              varnok::CodePageRefusal(name, varnok::CodePageVerdict::kAsciiNotSingleBytes));
  }
}

TEST(CodePagesTest, SaysWhereAConversionStops) {
  const CodePageTable cp1252("cp1252");
  // The unusual capital shows that messages repeat the name as the caller spelled it.
  const CodePageTable cp932("Cp932");
  // Positions point at the first byte of the failing character, even when a later byte is at
  // fault. In "a\x82\xA0\x81" the letter is at 0 and the pair at 1 and 2, so the unfinished lead
  // byte is at offset 3, reported as byte 4.
  const std::vector<std::pair<std::function<void()>, std::string>> cases = {
      {[&] { (void)cp1252.FromUtf8("a\xE3\x81\x82"); },
       "1: character U+3042 at byte 2 has no cp1252 equivalent"},
      {[&] { (void)cp1252.FromUtf8("ab\xF0\x9F\x98\x80"); },
       "2: character U+1F600 at byte 3 has no cp1252 equivalent"},
      {[&] { (void)cp1252.FromUtf8("a\xC3"); }, "1: text is not valid UTF-8 at byte 2 (0xC3)"},
      {[&] { (void)cp1252.FromUtf8("a\xED\xA0\x80"); },
       "1: text is not valid UTF-8 at byte 2 (0xED)"},  // a surrogate's form
      {[&] { (void)cp1252.FromUtf8("\xC0\x80"); }, "0: text is not valid UTF-8 at byte 1 (0xC0)"},
      {[&] { (void)CodePageTable("cp1253").ToUtf8("ab\xAA"); },
       "2: decoded text is not valid cp1253 at byte 3 (0xAA)"},
      {[&] { (void)cp932.ToUtf8("a\x82\xA0\x81"); },
       "3: decoded text ends in an incomplete Cp932 character at byte 4 (0x81)"},
      {[&] { (void)cp932.ToUtf8("a\x81\x20"); },
       "1: decoded text is not valid Cp932 at byte 2 (0x81)"},
      {[&] { (void)cp932.FromUtf8("\xC3\xA9"); },
       "0: character U+00E9 at byte 1 has no Cp932 equivalent"},
  };
  for (const auto& [call, expected] : cases) EXPECT_EQ(Error(call), expected);
}

// Pieces cut anywhere give what the whole text gives, errors and their
// positions too.
TEST(CodePagesTest, PiecesOfAnySizeGiveTheWholeTextsResult) {
  const CodePageTable cp932("cp932");
  // Mixes character lengths so that cuts fall inside some and between others: 1, 3, 3, 1 and 3
  // bytes in UTF-8 become 1, 2, 1, 1 and 2 in cp932.
  const std::string utf8 = "a\xE3\x81\x82\xEF\xBD\xB1z\xE2\x85\xB0";
  const std::string bytes = cp932.FromUtf8(utf8);
  // In turn: a character cp932 lacks, a sequence cut short at the end, and a byte that is invalid
  // from the start.
  const std::vector<std::string> badUtf8 = {utf8 + "\xC3\xA9", utf8 + "\xE3\x81", "\xFF" + utf8};
  const std::vector<std::string> badBytes = {bytes + "\x82", bytes + "\x81\x20" + bytes};
  // Runs from single bytes to one more than the valid text's 11 bytes, where that text arrives in
  // one piece.
  for (std::size_t piece = 1; piece <= utf8.size() + 1; ++piece) {
    const auto encode = [&](const std::string& text) {
      // Start comes before the first piece and Finish after the last. Between calls the encoder
      // has to keep a partly received character, and its output accumulates in the same string.
      CodePageTable::Encoder encoder(cp932);
      encoder.Start();
      std::string out;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        encoder.Piece(std::string_view(text).substr(at, piece), out);
      }
      // Only here is it known that no more bytes will come, so a character still incomplete
      // becomes an error at this call.
      encoder.Finish(out);
      return out;
    };
    const auto decode = [&](const std::string& text) {
      CodePageTable::Decoder decoder(cp932);
      decoder.Start();
      std::string out;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        decoder.Piece(std::string_view(text).substr(at, piece), out);
      }
      decoder.Finish(out);
      return out;
    };
    EXPECT_EQ(encode(utf8), bytes) << piece;
    EXPECT_EQ(decode(bytes), utf8) << piece;
    for (const std::string& bad : badUtf8) {
      // The offsets must match too, so the encoder has to count from the start of the text, not of
      // the current piece.
      EXPECT_EQ(Error([&] { (void)encode(bad); }), Error([&] { (void)cp932.FromUtf8(bad); }))
          << piece;
    }
    for (const std::string& bad : badBytes) {
      EXPECT_EQ(Error([&] { (void)decode(bad); }), Error([&] { (void)cp932.ToUtf8(bad); }))
          << piece;
    }
  }
}

#ifdef _WIN32
// The tables against Windows' own calls: every byte, every lead and trail
// and every character of the BMP, for every page carried.
TEST(CodePagesTest, AgreesWithWindowsForEveryByteAndCharacter) {
  for (const unsigned number : varnok::CodePageNumbers()) {
    const CodePageTable page(std::to_string(number));
    // Failure and any result other than exactly one UTF-16 unit count as not valid. The flag makes
    // Windows fail on bad bytes instead of substituting a character.
    const auto windowsRead = [number](const char* bytes, int length) -> char32_t {
      std::array<WCHAR, 4> wide{};
      const int n =
          MultiByteToWideChar(number, MB_ERR_INVALID_CHARS, bytes, length, wide.data(), 4);
      return n == 1 ? wide[0] : CodePageTable::kNotValid;
    };
    for (unsigned b = 0; b < 256; ++b) {
      const char one = static_cast<char>(b);
      const char32_t ours = page.DecodeByte(static_cast<unsigned char>(b));
      const bool lead = IsDBCSLeadByteEx(number, static_cast<BYTE>(b)) != 0;
      // Both sides must agree on lead bytes before going on, since this answer picks the
      // single-byte or the pair comparison.
      ASSERT_EQ(ours == CodePageTable::kLeadByte, lead) << number << " " << b;
      if (!lead) {
        EXPECT_EQ(ours, windowsRead(&one, 1)) << number << " byte " << b;
        continue;
      }
      for (unsigned t = 0; t < 256; ++t) {
        const char two[] = {one, static_cast<char>(t)};
        EXPECT_EQ(page.DecodePair(static_cast<unsigned char>(b), static_cast<unsigned char>(t)),
                  windowsRead(two, 2))
            << number << " pair " << b << " " << t;
      }
    }
    // The counter is wider than 16 bits so that it can reach 0x10000 and end the loop.
    for (char32_t c = 0; c < 0x10000; ++c) {
      // Surrogates are halves of UTF-16 pairs, not characters.
      if (c >= 0xD800 && c < 0xE000) continue;
      const auto wide = static_cast<WCHAR>(c);
      std::array<char, 4> out{};
      BOOL usedDefault = FALSE;
      const int n = WideCharToMultiByte(number, WC_NO_BEST_FIT_CHARS, &wide, 1, out.data(), 4,
                                        nullptr, &usedDefault);
      std::string windows;
      // A default character means the page has no equivalent, so the result stays empty, matching
      // the length of 0 that EncodeCodePoint gives for such a character.
      if (n > 0 && usedDefault == FALSE) windows.assign(out.data(), static_cast<std::size_t>(n));
      // Only what reads back as itself is exact.
      if (!windows.empty() && windowsRead(windows.data(), static_cast<int>(windows.size())) != c) {
        windows.clear();
      }
      std::array<unsigned char, 2> ours{};
      const std::size_t m = page.EncodeCodePoint(c, ours);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(ours.data()), m), windows)
          << number << " U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}
#endif

}  // namespace
