/*
 * Checks hex conversion both ways, whole and in pieces, and the exact wording of the errors raised
 * for bad hex and for a bad seed pair. AllBytes supplies one string with every byte value in it,
 * so a round trip through ToHex and then FromHex or HexReader covers the full range. HexReader
 * keeps its place between calls: Start comes first, then Update for each piece, then Finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "hex.hpp"
#include "varnok/cipher.hpp"

namespace {

using namespace std::string_literals;
using varnok::EscapeForMessage;
using varnok::tool::FromHex;
using varnok::tool::ToHex;

std::string AllBytes() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end.
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(HexTest, EveryByteRoundTripsInEitherCase) {
  const std::string bytes = AllBytes();
  const std::string hex = ToHex(bytes);
  ASSERT_EQ(hex.size(), 512U);
  EXPECT_EQ(hex.substr(0, 8), "00010203");
  // Byte n starts at digit 2n, so digit 504 is the start of byte 252, 0xFC, and the last four
  // bytes follow.
  EXPECT_EQ(hex.substr(504), "FCFDFEFF");
  EXPECT_EQ(FromHex(hex), bytes);
  std::string lower = hex;
  // std::tolower is defined only for unsigned char values and EOF, hence the cast on the way in.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(FromHex(lower), bytes);
  EXPECT_EQ(FromHex("aBcD"), "\xAB\xCD");
  EXPECT_EQ(FromHex(""), "");
}

TEST(HexTest, BadInputSaysWhatAndWhere) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ABC", "odd number of hex digits (3); each byte takes two"},
      {"A", "odd number of hex digits (1); each byte takes two"},
      {"0G", "'G' at byte 2 is not a hex digit"},
      {"00 11", "' ' at byte 3 is not a hex digit"},
      {"0x41", "'x' at byte 2 is not a hex digit"},
      {"ABCDE\x1b", "'\\x1B' at byte 6 is not a hex digit"},  // the bad digit beats the odd count
      {"\0"s + "0", "'\\x00' at byte 1 is not a hex digit"},
  };
  for (const auto& [input, message] : cases) {
    try {
      (void)FromHex(input);
      ADD_FAILURE() << "no error for " << EscapeForMessage(input);
    } catch (const varnok::tool::ItemError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

// The tool shows user bytes in its messages in the core's escaped form
// (EscapeForMessage, tested with the core), the seed pair included.
TEST(EscapeTest, SeedPairMessageShowsTheWholePairEscaped) {
  // {cipher text, the tool's message}: the core's message, which shows the
  // pair escaped, a zero byte included.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "'$' is not a valid integer value"},
      {"Z", "'$Z' is not a valid integer value"},
      {"ZZ12", "'$ZZ' is not a valid integer value"},
      {"0G10", "'$0G' is not a valid integer value"},
      {" 1", "'$ 1' is not a valid integer value"},
      {"\x1b[31m", "'$\\x1B[' is not a valid integer value"},
      {"\0A12"s, "'$\\x00A' is not a valid integer value"},
  };
  for (const auto& [cipher, expected] : cases) {
    try {
      (void)varnok::DecodeText(cipher, "key");
      ADD_FAILURE() << "no error for " << EscapeForMessage(cipher);
    } catch (const varnok::EConvertError& e) {
      EXPECT_EQ(e.what(), expected);
      // SeedPair is compared with the raw bytes, not the escaped form in the message. substr stops
      // at the end of the text, so "Z" expects "Z" and an empty text expects an empty pair.
      EXPECT_EQ(e.SeedPair(), cipher.substr(0, 2));
    }
  }
}

TEST(HexTest, AReaderInPiecesGivesWhatTheWholeGives) {
  const std::string hex = ToHex(AllBytes());
  for (const std::size_t step : {1, 2, 3, 7, 512}) {
    varnok::tool::HexReader reader;
    reader.Start();
    // Update gets a bare pointer and no size, so room for the whole result, 256 bytes and one
    // spare, has to be there before the first call.
    std::string bytes(hex.size() / 2 + 1, '\0');
    std::size_t made = 0;
    for (std::size_t at = 0; at < hex.size(); at += step) {
      // An odd step ends a piece on half a byte: with step 3, "000" completes one byte and its
      // last digit waits for the next call. The returned count, not the piece size, therefore
      // moves the write position.
      made += reader.Update(std::string_view(hex).substr(at, step), bytes.data() + made);
    }
    reader.Finish();
    bytes.resize(made);
    EXPECT_EQ(bytes, AllBytes()) << "step " << step;
  }
  // Positions count from the start of the text, not of the piece.
  varnok::tool::HexReader reader;
  reader.Start();
  char out[4];
  (void)reader.Update("414", out);
  // Three digits went in before this piece and 'x' is its second character, so the reported
  // position is 3 + 2 = 5.
  try {
    (void)reader.Update("2x", out);
    ADD_FAILURE() << "no error";
  } catch (const varnok::tool::ItemError& e) {
    EXPECT_STREQ(e.what(), "'x' at byte 5 is not a hex digit");
  }
}

}  // namespace
