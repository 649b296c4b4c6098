// The per-command runners: a strict item is judged by its whole bytes,
// however it is cut, one order of failures holds at every split, and the
// value and throwing forms agree.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/item_runners.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::StepStatus;
using varnok::Strictness;

// How an item ended: its status and what it gave (the text, or for rekey the
// text the new cipher text decodes to), or its message on a failure.
struct Verdict {
  StepStatus status = StepStatus::kOk;
  std::string detail;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

std::ostream& operator<<(std::ostream& os, const Verdict& v) {
  return os << static_cast<int>(v.status) << " '" << v.detail << "'";
}

constexpr std::string_view kKey = "q";  // named: every fallback key decodes alike
constexpr std::string_view kNewKey = "new";

// The words of a failed step, from what the runner holds.
template <typename Runner>
std::string Words(StepStatus status, const Runner& runner) {
  switch (status) {
    case StepStatus::kUnreadableSeedPair:
      return varnok::EConvertError(runner.SeedPair()).what();
    case StepStatus::kNotCanonical:
      return varnok::NotCanonicalMessage(runner.Findings());
    case StepStatus::kLineBreak:
      if constexpr (std::is_same_v<Runner, varnok::DecodeRunner>) {
        return varnok::LineBreakMessage(runner.LineBreakAt());
      }
      break;
    default:
      break;
  }
  return "unexpected status";
}

std::string Given(const varnok::DecodeRunner& /*runner*/, std::string text) { return text; }
std::string Given(const varnok::RekeyRunner& /*runner*/, const std::string& cipher) {
  return varnok::DecodeText(cipher, kNewKey);
}

// Feeds `item` cut at each of `cuts` (ascending offsets) to `runner`.
template <typename Runner>
Verdict Feed(Runner& runner, std::string_view item, const std::vector<std::size_t>& cuts) {
  runner.Start();
  std::string given;
  std::size_t from = 0;
  std::vector<std::size_t> ends = cuts;
  ends.push_back(item.size());
  for (const std::size_t to : ends) {
    const std::string_view piece = item.substr(from, to - from);
    from = to;
    std::string out(Runner::MaxUpdateSize(piece.size()), '\0');
    const varnok::StepResult step = runner.TryUpdate(piece, out);
    if (!step.Ok()) return {step.status, Words(step.status, runner)};
    given.append(out.data(), step.written);
  }
  std::string out(Runner::kMaxFinishSize, '\0');
  const varnok::StepResult step = runner.TryFinish(out);
  if (!step.Ok()) return {step.status, Words(step.status, runner)};
  given.append(out.data(), step.written);
  return {StepStatus::kOk, Given(runner, given)};
}

// The same item whole, through TryItem.
template <typename Runner>
Verdict Whole(Runner& runner, std::string_view item) {
  std::string out(varnok::RekeyedLength(item.size()), '\0');
  const varnok::StepResult step = runner.TryItem(item, out);
  if (!step.Ok()) return {step.status, Words(step.status, runner)};
  return {StepStatus::kOk, Given(runner, out.substr(0, step.written))};
}

// What an item must give, from the whole item: an unreadable seed pair
// first, then (strict) CheckCanonical's findings, then (with the rule) the
// first line break of the decoded text.
Verdict Expected(std::string_view item, Strictness strictness, bool refuseLineBreaks) {
  const varnok::CanonicalFindings found = varnok::CheckCanonical(item);
  std::string text;
  try {
    text = varnok::DecodeText(item, kKey);
  } catch (const varnok::EConvertError& e) {
    EXPECT_TRUE(found.unreadableSeed);
    return {StepStatus::kUnreadableSeedPair, e.what()};
  }
  EXPECT_FALSE(found.unreadableSeed);
  if (strictness == Strictness::kStrict && !found.Canonical()) {
    return {StepStatus::kNotCanonical, varnok::NotCanonicalMessage(found)};
  }
  const std::size_t at = text.find_first_of("\r\n");
  if (refuseLineBreaks && at != std::string::npos) {
    return {StepStatus::kLineBreak, varnok::LineBreakMessage(at + 1)};
  }
  return {StepStatus::kOk, text};
}

// Items of every kind of damage, in short and long forms, both lengths.
std::vector<std::string> DamagedItems(std::string_view text) {
  const std::string good = varnok::EncodeTextWithSeed(text, kKey, 0x5A);
  std::vector<std::string> items = {good,
                                    good + "0",
                                    "",
                                    "0",
                                    "a",
                                    "g",
                                    std::string(1, '\0'),
                                    std::string("\0Z", 2),
                                    "ZZ" + good.substr(2),
                                    "0g" + good,
                                    "5a" + good.substr(2),
                                    "a" + good.substr(1)};
  // One damaged character at each place, of each kind, odd and even length.
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (const char bad : {'g', 'a', ' ', '\0'}) {
      std::string item = good;
      if (bad == 'a' && item[at] > '9') {
        item[at] = static_cast<char>(item[at] - 'A' + 'a');
      } else {
        item[at] = bad;
      }
      items.push_back(item);
      items.push_back(item + "7");
    }
  }
  // Two faults far apart: lowercase early, a bad pair late.
  std::string two = good;
  two[3] = 'g';
  two[two.size() - 2] = 'x';
  items.push_back(two);
  return items;
}

// Every cut into two pieces, every cut into three around the middle, and
// pieces of every size.
std::vector<std::vector<std::size_t>> Cuttings(std::size_t size) {
  std::vector<std::vector<std::size_t>> cuttings = {{}};
  for (std::size_t at = 0; at <= size; ++at) {
    cuttings.push_back({at});
    cuttings.push_back({at / 2, at});
  }
  for (std::size_t piece = 1; piece < size; ++piece) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = piece; at < size; at += piece) cuts.push_back(at);
    cuttings.push_back(cuts);
  }
  return cuttings;
}

TEST(ItemRunnersTest, AStrictItemIsJudgedByItsWholeBytesAtEverySplit) {
  for (const std::string& item : DamagedItems("Hello, world! 0123")) {
    SCOPED_TRACE(testing::PrintToString(item));
    const Verdict lenient = Expected(item, Strictness::kLenient, false);
    const Verdict strict = Expected(item, Strictness::kStrict, false);
    varnok::DecodeRunner decode(kKey, Strictness::kStrict);
    varnok::RekeyRunner rekey(kKey, kNewKey, Strictness::kStrict);
    varnok::DecodeRunner decodeLenient(kKey, Strictness::kLenient);
    varnok::RekeyRunner rekeyLenient(kKey, kNewKey, Strictness::kLenient);
    ASSERT_EQ(Whole(decode, item), strict);
    ASSERT_EQ(Whole(rekey, item), strict);
    for (const std::vector<std::size_t>& cuts : Cuttings(item.size())) {
      SCOPED_TRACE(testing::PrintToString(cuts));
      ASSERT_EQ(Feed(decode, item, cuts), strict);
      ASSERT_EQ(Feed(rekey, item, cuts), strict);
      ASSERT_EQ(Feed(decodeLenient, item, cuts), lenient);
      ASSERT_EQ(Feed(rekeyLenient, item, cuts), lenient);
    }
  }
}

TEST(ItemRunnersTest, ALineBreakIsRefusedAfterTheSeedAndTheCanonicalFormAtEverySplit) {
  // Decoded line breaks early and late, with damage before and after them.
  for (const std::string_view text : {"ab\ncdefgh", "abcdefg\rh", "\n", "abcdefgh"}) {
    for (const std::string& item : DamagedItems(text)) {
      SCOPED_TRACE(testing::PrintToString(item));
      for (const Strictness strictness : {Strictness::kStrict, Strictness::kLenient}) {
        const Verdict expected = Expected(item, strictness, true);
        varnok::DecodeRunner decode(kKey, strictness, varnok::DecodedTextRule::kNoLineBreaks);
        ASSERT_EQ(Whole(decode, item).status, expected.status);
        for (const std::vector<std::size_t>& cuts : Cuttings(item.size())) {
          SCOPED_TRACE(testing::PrintToString(cuts));
          ASSERT_EQ(Feed(decode, item, cuts), expected);
        }
      }
    }
  }
  // The bytes before the break are written, none from it on.
  varnok::DecodeRunner decode(kKey, Strictness::kLenient, varnok::DecodedTextRule::kNoLineBreaks);
  const std::string item = varnok::EncodeTextWithSeed("ab\ncd", kKey, 7);
  std::string out(8, '\0');
  const varnok::StepResult whole = decode.TryItem(item, out);
  EXPECT_EQ(whole.status, StepStatus::kLineBreak);
  EXPECT_EQ(out.substr(0, whole.written), "ab");
  decode.Start();
  const varnok::StepResult piece = decode.TryUpdate(item, out);
  EXPECT_EQ(piece, (varnok::StepResult{StepStatus::kOk, 2}));
  EXPECT_EQ(decode.LineBreakAt(), 3U);
  EXPECT_THROW((void)decode.Finish(out), varnok::ELineBreak);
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
