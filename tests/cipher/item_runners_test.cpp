// The per-command runners: strict items fail where the fault first shows,
// with the core's messages; the value and throwing forms agree.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/item_runners.hpp"

namespace {

using varnok::StepStatus;
using varnok::Strictness;

// Feeds `pieces` to a strict decoder with the key "q"; the status of the
// step that stopped it (or of Finish) and the text written before. The key
// is named, not empty, so that every fallback key gives the same text.
struct Ran {
  StepStatus status;
  std::string text;
};

Ran DecodeStrict(const std::vector<std::string>& pieces) {
  varnok::DecodeRunner runner("q", Strictness::kStrict);
  runner.Start();
  std::string text;
  std::array<char, 64> out{};
  for (const std::string& piece : pieces) {
    const varnok::StepResult result = runner.TryUpdate(piece, out);
    if (!result.Ok()) return {result.status, text};
    text.append(out.data(), result.written);
  }
  const varnok::StepResult result = runner.TryFinish(out);
  if (result.Ok()) text.append(out.data(), result.written);
  return {result.status, text};
}

TEST(ItemRunnersTest, StrictDecodeFailsAtThePieceWhereTheFaultShows) {
  struct Case {
    std::vector<std::string> pieces;
    StepStatus status;
    std::string text;  // written before the failure
  };
  const std::vector<Case> cases = {
      {{"00100317"}, StepStatus::kOk, "abc"},
      {{"0010", "0317"}, StepStatus::kOk, "abc"},
      {{"0010", "031g"}, StepStatus::kNotCanonical, "a"},
      {{"0010", "031a"}, StepStatus::kNotCanonical, "a"},
      {{"001003", "170"}, StepStatus::kNotCanonical, "abc"},  // odd: only at the end
      {{"ZZ", "0010"}, StepStatus::kUnreadableSeedPair, ""},
      {{"zz"}, StepStatus::kUnreadableSeedPair, ""},  // the seed error, not the case
      {{"G"}, StepStatus::kUnreadableSeedPair, ""},
      {{""}, StepStatus::kUnreadableSeedPair, ""},
      // Before the seed pair is complete a zero byte is already a fault.
      {{std::string(1, '\0')}, StepStatus::kNotCanonical, ""},
      {{std::string(1, '\0'), "Z"}, StepStatus::kNotCanonical, ""},
      {{std::string("\0Z", 2)}, StepStatus::kUnreadableSeedPair, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pieces.front());
    const Ran run = DecodeStrict(c.pieces);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.text, c.text);
  }
}

TEST(ItemRunnersTest, ThrowingFormsThrowTheCoreErrorsWithTheirMessages) {
  varnok::DecodeRunner strict("", Strictness::kStrict);
  std::array<char, 64> out{};
  EXPECT_THROW((void)strict.Update("00", out), std::logic_error);  // not started
  strict.Start();
  try {
    (void)strict.Update("001003170", out);
    (void)strict.Finish(out);
    ADD_FAILURE() << "an odd length passed";
  } catch (const varnok::ENotCanonical& e) {
    EXPECT_STREQ(e.what(), "cipher text is not canonical: odd length");
    EXPECT_TRUE(e.Findings().OddLength());
  }
  strict.Start();
  try {
    (void)strict.Item("\x1b[00", out);
    ADD_FAILURE() << "an unreadable seed pair passed";
  } catch (const varnok::EConvertError& e) {
    EXPECT_STREQ(e.what(), "'$\\x1B[' is not a valid integer value");
  }
  strict.Start();
  EXPECT_THROW((void)strict.Update("0010", std::span<char>(out).first(1)), std::invalid_argument);
  EXPECT_EQ(strict.Update("0010", out), 1U);  // as it was before the refused call

  // Lenient: the same text decodes, nothing is checked.
  varnok::DecodeRunner lenient("", Strictness::kLenient);
  EXPECT_EQ(lenient.Item("0010031a7", out), 3U);
  EXPECT_EQ(std::string_view(out.data(), 3), varnok::DecodeText("0010031a7", ""));
}

TEST(ItemRunnersTest, RekeyEncodeAndCheckRunners) {
  const std::string cipher = varnok::EncodeText("Hello, world!", "old");
  varnok::RekeyRunner rekey("old", "new", Strictness::kStrict);
  std::string out(varnok::RekeyedLength(cipher.size()), '\0');
  const varnok::StepResult whole = rekey.TryItem(cipher, out);
  ASSERT_TRUE(whole.Ok());
  EXPECT_EQ(whole.written, cipher.size());
  EXPECT_EQ(varnok::DecodeText(out, "new"), "Hello, world!");
  std::string lower = cipher;
  lower[3] = 'a';
  lower[2] = '0';
  EXPECT_EQ(rekey.TryItem(lower, out).status, StepStatus::kNotCanonical);
  EXPECT_EQ(rekey.TryItem(cipher, std::span<char>(out).first(3)).status,
            StepStatus::kBufferTooSmall);

  varnok::EncodeRunner encode("k");
  std::array<char, 8> encoded{};
  EXPECT_EQ(encode.TryUpdate("a", encoded).status, StepStatus::kNotStarted);
  ASSERT_EQ(encode.Start(encoded), 2U);
  ASSERT_EQ(encode.Update("abc", std::span<char>(encoded).subspan(2)), 6U);
  EXPECT_EQ(varnok::DecodeText({encoded.data(), 8}, "k"), "abc");

  varnok::CheckRunner check;
  check.Start();
  check.Update("00g");
  check.Update("g1");
  EXPECT_EQ(check.Finish(), varnok::CheckCanonical("00gg1"));
  EXPECT_EQ(check.Words(), varnok::DescribeFindings(varnok::CheckCanonical("00gg1")));
  std::array<char, varnok::kMaxFindingsTextSize> words{};
  EXPECT_EQ(std::string_view(words.data(), check.WordsInto(words)), check.Words());
  EXPECT_EQ(check.WordsInto(std::span<char>(words).first(8)), 0U);
  EXPECT_EQ(varnok::NotCanonicalMessage(check.Findings()),
            "cipher text is not canonical: " + check.Words());
}

}  // namespace
