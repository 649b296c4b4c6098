// A fixed series of random inputs that native and Windows test programs both
// make, bit for bit, and the check of the core against the reference model
// on each. The native core and the core built into the Windows test program
// must both agree with the reference model case by case, and the DLL with
// that core, so the DLL, both cores and the reference agree on every case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnok::test {

constexpr std::uint64_t kDifferentialCases = 100000;

struct DifferentialCase {
  std::string text;        // to encode
  std::string key;         // for both directions
  std::uint8_t seed = 0;   // for the digest's encoding
  std::string cipherText;  // to decode: hex, often damaged, sometimes not at all hex
};

// Case `index` of the series. Depends on nothing but `index`: the same on
// every compiler, platform and word size.
[[nodiscard]] DifferentialCase MakeCase(std::uint64_t index);

// Where the core and the reference model part on case `c`: the encoding
// with the case's seed, then the decoding, or the conversion error's
// message. Empty when they agree.
[[nodiscard]] std::string CoreDiffersFromReference(const DifferentialCase& c);

// The first case of the series on which the core and the reference part,
// and how; nullopt when they agree on all of them.
struct CaseDifference {
  std::uint64_t index;
  std::string what;
};
[[nodiscard]] std::optional<CaseDifference> FirstCaseWhereTheCoreDiffers();

}  // namespace varnok::test
