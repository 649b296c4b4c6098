// The native core against the digest that the Windows test program checks
// the DLL's core against.
#include <gtest/gtest.h>

#include <cstdint>
#include <ios>

#include "differential_cases.hpp"

namespace varnok::test {
namespace {

TEST(Differential, NativeCoreGivesTheRecordedDigest) {
  Digest digest;
  for (std::uint64_t i = 0; i < kDifferentialCases; ++i) AddCoreResults(MakeCase(i), digest);
  EXPECT_EQ(digest.value(), kDifferentialDigest)
      << "0x" << std::hex << digest.value() << " (the cipher's results on the series changed)";
}

}  // namespace
}  // namespace varnok::test
