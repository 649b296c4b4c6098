/*
 * Checks how cipher texts are judged canonical and how the faults found are put into words. A
 * table pairs short texts with their exact description and feeds each one to the incremental
 * checker in pieces, which must reach the same findings as the single call. Longer encoded texts
 * are then damaged at chosen places to test the reported positions, and the yes-or-no IsCanonical
 * is held to the verdict of the full findings. The last test fills in the largest findings by hand
 * to check the size limit of the description.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "varnok/cipher.hpp"

namespace {

using namespace std::string_literals;
using varnok::CanonicalFindings;

struct Case {
  std::string cipher;
  std::string reasons;  // DescribeFindings of what CheckCanonical finds
};

TEST(CanonicalTest, FindingsAndTheirWording) {
  // Positions count characters from 1 and name the start of a pair, but the byte itself for zeros:
  // in "7F5\0" the pair is at 3 and the zero at 4. An unpaired last character counts as odd
  // length, not as a bad pair, though it can still be reported as lowercase, as in "7F12f".
  const std::vector<Case> cases = {
      {"5AD152DD38C29AC924F01118085A", "canonical"},
      {"00", "canonical"},
      {"", "empty (no seed pair)"},
      {"Z", "unreadable seed pair; odd length"},
      {"7", "odd length"},
      {"ZZ", "unreadable seed pair"},
      {"0G10", "unreadable seed pair"},
      {"7F1", "odd length"},
      {"7F12Z", "odd length"},
      {"7f4a", "lowercase digits"},
      {"7F4a", "lowercase digits"},
      {"7F12f", "odd length; lowercase digits"},
      {"7F41ZZ42", "1 pair not hexadecimal, at character 5"},
      {"7F  42G1", "2 pairs not hexadecimal, the first at character 3"},
      {"7FA  2", "2 pairs not hexadecimal, the first at character 3"},
      {"7FAG", "1 pair not hexadecimal, at character 3"},
      {"7FGA", "1 pair not hexadecimal, at character 3"},
      {"5\0"s, "1 zero byte, at character 2"},
      {"7F5\0"s, "1 pair not hexadecimal, at character 3; 1 zero byte, at character 4"},
      {"\0A"s, "unreadable seed pair; 1 zero byte, at character 1"},
      {"ZZab G\0\0"s,
       "unreadable seed pair; lowercase digits; 2 pairs not hexadecimal, the first at "
       "character 5; 2 zero bytes, the first at character 7"},
      {"7F12 ", "odd length"},
  };
  for (const auto& [cipher, reasons] : cases) {
    const CanonicalFindings found = varnok::CheckCanonical(cipher);
    EXPECT_EQ(found.length, cipher.size());
    EXPECT_EQ(found.Canonical(), reasons == "canonical") << cipher;
    EXPECT_EQ(varnok::DescribeFindings(found), reasons) << "'" << cipher << "'";

    // In pieces: the same at every split, and after reuse.
    varnok::CanonicalChecker checker;
    // Cuts the text into three pieces, some of them empty, at each a <= b; a text of 8 characters
    // gives 45 splits. Cuts inside a pair show that the checker carries half a pair and its
    // position from one Update to the next.
    for (std::size_t a = 0; a <= cipher.size(); ++a) {
      for (std::size_t b = a; b <= cipher.size(); ++b) {
        checker.Start();
        checker.Update(std::string_view(cipher).substr(0, a));
        checker.Update(std::string_view(cipher).substr(a, b - a));
        checker.Update(std::string_view(cipher).substr(b));
        ASSERT_EQ(checker.Finish(), found) << "'" << cipher << "' cut at " << a << ", " << b;
      }
    }
  }
}

TEST(CanonicalTest, LongTextsFindTheFirstFaultPastTheFastRuns) {
  const std::string clean = varnok::EncodeText(std::string(5000, 'x'), "key");
  EXPECT_TRUE(varnok::CheckCanonical(clean).Canonical());
  // The places begin at 2 because damage in the first pair would be reported as an unreadable seed
  // instead.
  for (const std::size_t at : std::vector<std::size_t>{2, 3, 17, 32, 4001, clean.size() - 1}) {
    std::string damaged = clean;
    damaged[at] = ' ';
    const CanonicalFindings found = varnok::CheckCanonical(damaged);
    EXPECT_EQ(found.notHexPairs, 1U);
    // Integer division rounds down to the pair's start, and 1 is added for counting from 1: 32
    // gives 33, and 17 gives 17.
    EXPECT_EQ(found.firstNotHexPairAt, at / 2 * 2 + 1) << at;
    damaged[at] = 'c';
    EXPECT_TRUE(varnok::CheckCanonical(damaged).lowercase) << at;
  }
}

// IsCanonical is CheckCanonical's verdict: on every text of up to three
// characters from digits of both cases, other characters and a zero byte,
// and on long ones damaged at any place of the fast runs and their tails.
TEST(CanonicalTest, IsCanonicalAgreesWithTheFindings) {
  const std::string alphabet = "09AFafGg \0\xFF"s;
  std::vector<std::string> texts = {""};
  for (std::size_t length = 1; length <= 3; ++length) {
    // Collected apart because growing texts inside the loop would invalidate the reference being
    // read. Eleven characters give 11, 121 and 1331 texts of lengths 1 to 3.
    std::vector<std::string> longer;
    for (const std::string& text : texts) {
      if (text.size() != length - 1) continue;
      for (const char c : alphabet) longer.push_back(text + c);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const std::size_t size : std::vector<std::size_t>{34, 35, 48, 63, 64, 200}) {
    const std::string clean = varnok::EncodeText(std::string(size, 'x'), "key");
    texts.push_back(clean);
    // Dropping the first character makes the length odd and shifts the pairing of the digits.
    texts.push_back(clean.substr(1));
    for (std::size_t at = 0; at < clean.size(); ++at) {
      for (const char c : "c \0"s) {
        std::string damaged = clean;
        damaged[at] = c;
        texts.push_back(damaged);
      }
    }
  }
  for (const std::string& text : texts) {
    ASSERT_EQ(varnok::IsCanonical(text), varnok::CheckCanonical(text).Canonical())
        << "'" << text << "' of " << text.size();
  }
}

TEST(CanonicalTest, TheLongestDescriptionFits) {
  constexpr auto kMost = std::numeric_limits<std::uint64_t>::max();
  CanonicalFindings worst;
  worst.length = kMost;  // odd
  worst.unreadableSeed = true;
  worst.lowercase = true;
  worst.notHexPairs = worst.firstNotHexPairAt = kMost;
  worst.zeroBytes = worst.firstZeroByteAt = kMost;
  const std::string text = varnok::DescribeFindings(worst);
  EXPECT_LE(text.size(), varnok::kMaxFindingsTextSize);
  EXPECT_EQ(text.substr(0, 48), "unreadable seed pair; odd length; lowercase digi");
  // One byte under the stated maximum must be refused with an exception.
  std::string small(varnok::kMaxFindingsTextSize - 1, '?');
  EXPECT_THROW((void)varnok::DescribeFindingsInto(worst, small), std::invalid_argument);
}

}  // namespace
