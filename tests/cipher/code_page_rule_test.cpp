// The code-page rule on pages described by tables, as a front end's
// converter would read them, and its one refusal message.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varnok/code_page_rule.hpp"

namespace {

using varnok::CodePageVerdict;
using varnok::PageDecoded;
using varnok::PageRead;

// A page given by how it reads one and two bytes.
class TablePage final : public varnok::CodePageConverter {
 public:
  using Reader = std::function<PageDecoded(std::string_view)>;
  explicit TablePage(Reader read, std::size_t longest = 0, int badAscii = -1)
      : read_(std::move(read)), longest_(longest), badAscii_(badAscii) {}

  PageDecoded Decode(std::string_view bytes) override {
    ++calls_;
    return read_(bytes);
  }
  bool EncodesAsciiAsItself(char ascii) override { return ascii != badAscii_; }
  std::size_t LongestCharacter() override { return longest_; }
  [[nodiscard]] int calls() const { return calls_; }

 private:
  Reader read_;
  std::size_t longest_;
  int badAscii_;
  int calls_ = 0;
};

unsigned Byte(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

PageDecoded One(char32_t c) { return {PageRead::kOneCharacter, c}; }

// cp1252-like: every byte a character of its own.
PageDecoded SingleByte(std::string_view bytes) {
  return bytes.size() == 1 ? One(Byte(bytes, 0)) : PageDecoded{};
}

// cp932-like: 0x81..0x9F lead two-byte characters.
PageDecoded DoubleByte(std::string_view bytes) {
  const unsigned lead = Byte(bytes, 0);
  const bool isLead = lead >= 0x81 && lead <= 0x9F;
  if (bytes.size() == 1) return isLead ? PageDecoded{PageRead::kIncomplete} : One(lead);
  return isLead && Byte(bytes, 1) >= 0x40 ? One(0x3000 + Byte(bytes, 1)) : PageDecoded{};
}

// UTF-8-like: 0xE0..0xEF start three-byte characters.
PageDecoded ThreeByte(std::string_view bytes) {
  const unsigned lead = Byte(bytes, 0);
  if (lead < 0x80) return bytes.size() == 1 ? One(lead) : PageDecoded{};
  if (lead >= 0xE0 && lead <= 0xEF) return {PageRead::kIncomplete};
  return {};
}

TEST(CodePageRuleTest, ASCIIFirstThenCharactersOfOneOrTwoBytes) {
  TablePage singleByte(SingleByte);
  EXPECT_EQ(varnok::JudgeCodePage(singleByte), CodePageVerdict::kUsable);
  TablePage doubleByte(DoubleByte);
  EXPECT_EQ(varnok::JudgeCodePage(doubleByte), CodePageVerdict::kUsable);
  EXPECT_EQ(doubleByte.calls(), 128 + 128 + 31 * 256);  // pairs only after lead bytes
  TablePage threeByte(ThreeByte);
  EXPECT_EQ(varnok::JudgeCodePage(threeByte), CodePageVerdict::kCharactersTooLong);

  // UTF-16-like: every single byte waits for its other half.
  TablePage utf16([](std::string_view) { return PageDecoded{PageRead::kIncomplete}; });
  EXPECT_EQ(varnok::JudgeCodePage(utf16), CodePageVerdict::kAsciiNotSingleBytes);
  // EBCDIC-like: 'A' is another byte.
  TablePage ebcdic([](std::string_view b) { return One(Byte(b, 0) == 0x41 ? 0xC1 : Byte(b, 0)); });
  EXPECT_EQ(varnok::JudgeCodePage(ebcdic), CodePageVerdict::kAsciiNotSingleBytes);
  // ISO-2022-like: ESC starts a sequence; ASCII fails before length counts.
  TablePage escapes([](std::string_view b) {
    return Byte(b, 0) == 0x1B ? PageDecoded{PageRead::kIncomplete} : ThreeByte(b);
  });
  EXPECT_EQ(varnok::JudgeCodePage(escapes), CodePageVerdict::kAsciiNotSingleBytes);
  // A page that reads ASCII but writes one character otherwise.
  TablePage badEncode(SingleByte, 0, '~');
  EXPECT_EQ(varnok::JudgeCodePage(badEncode), CodePageVerdict::kAsciiNotSingleBytes);
  // A byte that decodes to nothing is not a character.
  TablePage shift(
      [](std::string_view b) { return Byte(b, 0) == 0x0E ? PageDecoded{} : One(Byte(b, 0)); });
  EXPECT_EQ(varnok::JudgeCodePage(shift), CodePageVerdict::kAsciiNotSingleBytes);

  // Where the system states the longest character, that decides.
  TablePage stated(SingleByte, 4);
  EXPECT_EQ(varnok::JudgeCodePage(stated), CodePageVerdict::kCharactersTooLong);
  TablePage statedTwo(ThreeByte, 2);
  EXPECT_EQ(varnok::JudgeCodePage(statedTwo), CodePageVerdict::kUsable);
}

TEST(CodePageRuleTest, OneRefusalMessageWithTheNameEscaped) {
  EXPECT_EQ(varnok::CodePageRefusal("UTF-16", CodePageVerdict::kAsciiNotSingleBytes),
            "code page 'UTF-16' cannot be used: ASCII characters are not single bytes of their "
            "own; use a code page in which ASCII is ASCII and characters take one or two bytes, "
            "such as cp1252 or cp932");
  EXPECT_EQ(varnok::CodePageRefusal("utf-8", CodePageVerdict::kCharactersTooLong),
            "code page 'utf-8' cannot be used: some of its characters take more than two bytes; "
            "use a code page in which ASCII is ASCII and characters take one or two bytes, such as "
            "cp1252 or cp932");
  EXPECT_EQ(varnok::CodePageRefusal("a\x1b\\", CodePageVerdict::kCharactersTooLong).substr(0, 21),
            "code page 'a\\x1B\\\\' c");
  EXPECT_EQ(varnok::CodePageRefusalReason(CodePageVerdict::kUsable), "");
}

}  // namespace
