// The native core against the reference model on the series of cases that
// the Windows test program checks its own core and the DLL on.
#include <gtest/gtest.h>

#include <optional>

#include "varnok/differential_cases.hpp"

namespace varnok::test {
namespace {

TEST(Differential, NativeCoreAgreesWithTheReferenceModel) {
  const std::optional<CaseDifference> differs = FirstCaseWhereTheCoreDiffers();
  if (differs) {
    ADD_FAILURE() << "case " << differs->index << " of the series (MakeCase(" << differs->index
                  << ")), the first that differs: " << differs->what;
  }
}

}  // namespace
}  // namespace varnok::test
