// Input bytes in messages: the escaped form every front end shows, and the
// seed-pair message in both forms, into a buffer and as a string.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varnok/cipher.hpp"

namespace {

using namespace std::string_literals;
using varnok::MessageForm;

// The counter is an int because an unsigned 8-bit one would wrap from 255 to 0 and the loop would
// not end.
std::string AllBytes() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(EscapeForMessageTest, OnlyPrintableAsciiPassesThrough) {
  // The s suffix on "a\0b" keeps its three bytes; without it the string would stop at the zero
  // byte and the case would test only "a".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"plain text ~!", "plain text ~!"},
      {"\x1b[2J", "\\x1B[2J"},
      {"a\0b"s, "a\\x00b"},
      {"tab\tnl\ncr\r", R"(tab\x09nl\x0Acr\x0D)"},
      {"\x7f\x80\xff", R"(\x7F\x80\xFF)"},
      {"caf\xc3\xa9", R"(caf\xC3\xA9)"},
      {"back\\slash", "back\\\\slash"},  // so "\x41" typed by a user cannot pass for 'A'
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(varnok::EscapeForMessage(input), expected);
    std::array<char, 64> out{};
    // A wrong length must stop the test here, since the view below reads expected.size() bytes of
    // the buffer.
    ASSERT_EQ(varnok::EscapeForMessageInto(input, out), expected.size());
    EXPECT_EQ(std::string_view(out.data(), expected.size()), expected);
  }
  const std::string all = varnok::EscapeForMessage(AllBytes());
  // 0x20 to 0x7E is 95 values, 94 without the backslash; the other 256 - 95 = 161 take four
  // characters each, 740 in total.
  EXPECT_EQ(all.size(), 94 + 2 + 161 * 4);  // printable, the backslash doubled, the rest
  // An unescaped byte above 127 fails whether char is signed (negative, below 0x20) or unsigned
  // (above 0x7E).
  for (const char c : all) EXPECT_TRUE(c >= 0x20 && c <= 0x7e);
}

// The return value is the length needed, not the length written: two control bytes need 8, so a
// buffer of 4 stays untouched. One needs exactly 4 and fits, with no room asked for a terminator.
TEST(EscapeForMessageTest, AShortBufferIsLeftAsItWas) {
  std::array<char, 4> out = {'#', '#', '#', '#'};
  EXPECT_EQ(varnok::EscapeForMessageInto("\x01\x02", out), 8U);
  EXPECT_EQ(std::string_view(out.data(), out.size()), "####");
  EXPECT_EQ(varnok::EscapeForMessageInto("\x01", out), 4U);
  EXPECT_EQ(std::string_view(out.data(), out.size()), "\\x01");
}

// The exact form carries the pair's bytes raw, so its zero-byte case needs the s suffix on the
// expected text too.
TEST(SeedPairMessageTest, BothFormsIntoABufferAndAsAString) {
  // {seed pair, exact, escaped}
  const std::vector<std::array<std::string, 3>> cases = {
      {"", "'$' is not a valid integer value", "'$' is not a valid integer value"},
      {"Z", "'$Z' is not a valid integer value", "'$Z' is not a valid integer value"},
      {"ZZ", "'$ZZ' is not a valid integer value", "'$ZZ' is not a valid integer value"},
      {"\x1b[", "'$\x1b[' is not a valid integer value", "'$\\x1B[' is not a valid integer value"},
      {"\0A"s, "'$\0A' is not a valid integer value"s, "'$\\x00A' is not a valid integer value"},
      {"\r\n", "'$\r\n' is not a valid integer value",
       "'$\\x0D\\x0A' is not a valid integer value"},
      {"\\", "'$\\' is not a valid integer value", "'$\\\\' is not a valid integer value"},
      // Only the first two bytes are the pair.
      {"G123", "'$G1' is not a valid integer value", "'$G1' is not a valid integer value"},
  };
  for (const auto& [pair, exact, escaped] : cases) {
    for (const auto& [form, expected] :
         {std::pair{MessageForm::kExact, exact}, std::pair{MessageForm::kEscaped, escaped}}) {
      SCOPED_TRACE(expected);
      EXPECT_EQ(varnok::SeedPairMessage(pair, form), expected);
      std::array<char, varnok::kMaxSeedPairMessageSize> out{};
      ASSERT_EQ(varnok::SeedPairMessageInto(pair, form, out), expected.size());
      EXPECT_EQ(std::string_view(out.data(), expected.size()), expected);
      // One byte short: nothing written, the length still given.
      std::string shorter(expected.size() - 1, '#');
      // A caller detects the refusal by comparing the returned length with the buffer's size; a
      // partly written message would show up as a lost '#' below.
      EXPECT_EQ(varnok::SeedPairMessageInto(pair, form, shorter), expected.size());
      EXPECT_EQ(shorter, std::string(expected.size() - 1, '#'));
    }
    // what() gives a C string, which the comparison reads up to its first zero byte; the escaped
    // form has none, so even the "\0A" pair is compared whole.
    EXPECT_EQ(varnok::EConvertError(pair).what(), escaped);
    EXPECT_EQ(varnok::EConvertError(pair).SeedPair(), std::string_view(pair).substr(0, 2));
  }
  // The longest message has both bytes escaped: 2 characters before the pair, 2 * 4 for it and 30
  // after, 40 in all.
  EXPECT_EQ(varnok::SeedPairMessage("\x80\xff", MessageForm::kEscaped).size(),
            varnok::kMaxSeedPairMessageSize);
}

}  // namespace
