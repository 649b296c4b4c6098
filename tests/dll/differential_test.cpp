// The DLL against the core on the same 100,000 random cases: encoding with
// the seed read back from its first pair, decoding exactly. The core built
// into this program agrees with the reference model, as the native core
// does, so the DLL and the native core agree too.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "core_agreement.hpp"
#include "host_support.hpp"
#include "varnok/differential_cases.hpp"

namespace varnok::test {
namespace {

TEST(Differential, DllAgreesWithTheCoreAndTheCoreWithTheReferenceModel) {
  const ThreadLocale locale(kEnglishUs);
  ASSERT_TRUE(locale.ok());
  ASSERT_TRUE(EveryByteHasItsOwnCharacter());

  const std::optional<CaseDifference> differs = FirstCaseWhereTheCoreDiffers();
  if (differs) {
    ADD_FAILURE() << "this build's core and the reference part on case " << differs->index
                  << " (MakeCase(" << differs->index
                  << ")), the first that differs: " << differs->what;
  }

  int failures = 0;
  for (std::uint64_t i = 0; i < kDifferentialCases && failures < 10; ++i) {
    const DifferentialCase c = MakeCase(i);
    const ::testing::AssertionResult encoded = EncodesAsTheCore(c.text, c.key);
    const ::testing::AssertionResult decoded = DecodesAsTheCore(c.cipherText, c.key);
    if (!encoded || !decoded) ++failures;
    EXPECT_TRUE(encoded) << "case " << i;
    EXPECT_TRUE(decoded) << "case " << i;
  }
}

}  // namespace
}  // namespace varnok::test
