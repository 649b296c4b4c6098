// The DLL against the core on the same 100,000 random cases: encoding with
// the seed read back from its first pair, decoding exactly. The core built
// into this program gives the digest that the native core gave, so the DLL
// and the native core agree too.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

#include "core_agreement.hpp"
#include "differential_cases.hpp"
#include "host_support.hpp"

namespace varnok::test {
namespace {

TEST(Differential, DllAgreesWithTheCoreAndTheCoreWithTheNativeOne) {
  const ThreadLocale locale(kEnglishUs);
  ASSERT_TRUE(locale.ok());
  ASSERT_TRUE(EveryByteHasItsOwnCharacter());

  Digest digest;
  int failures = 0;
  for (std::uint64_t i = 0; i < kDifferentialCases; ++i) {
    const DifferentialCase c = MakeCase(i);
    AddCoreResults(c, digest);
    if (failures >= 10) continue;  // enough to go on; the digest is still wanted
    const ::testing::AssertionResult encoded = EncodesAsTheCore(c.text, c.key);
    const ::testing::AssertionResult decoded = DecodesAsTheCore(c.cipherText, c.key);
    if (!encoded || !decoded) ++failures;
    EXPECT_TRUE(encoded) << "case " << i;
    EXPECT_TRUE(decoded) << "case " << i;
  }
  EXPECT_EQ(digest.value(), kDifferentialDigest)
      << "this build's core gives 0x" << std::hex << digest.value() << ", the native core gave 0x"
      << kDifferentialDigest;
}

}  // namespace
}  // namespace varnok::test
