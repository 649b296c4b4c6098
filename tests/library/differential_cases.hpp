// A fixed series of random inputs that native and Windows test programs both
// make, bit for bit, and a digest of what the core does with them. The
// native core's digest is recorded here; the core built into the Windows
// test program must give the same, and the DLL must agree with that core
// case by case, so the DLL and the native core agree on every case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnok::test {

constexpr std::uint64_t kDifferentialCases = 100000;

// What the native core gave for the series. Cipher text is a stored format:
// this may change only with the series itself (MakeCase).
constexpr std::uint64_t kDifferentialDigest = 0xC2F24106C21360C3ULL;

struct DifferentialCase {
  std::string text;        // to encode
  std::string key;         // for both directions
  std::uint8_t seed = 0;   // for the digest's encoding
  std::string cipherText;  // to decode: hex, often damaged, sometimes not at all hex
};

// Case `index` of the series. Depends on nothing but `index`: the same on
// every compiler, platform and word size.
[[nodiscard]] DifferentialCase MakeCase(std::uint64_t index);

// FNV-1a over the cases' results, each field with its length so that no two
// different series of results run together into the same bytes.
class Digest {
 public:
  void Add(std::string_view bytes);
  void Add(std::uint64_t value);
  [[nodiscard]] std::uint64_t value() const { return hash_; }

 private:
  void Byte(unsigned char b) {
    hash_ ^= b;
    hash_ *= 0x100000001B3ULL;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

// Adds case `c`'s results by the core to `digest`: the encoding with the
// case's seed, then the decoding, or the conversion error's message.
void AddCoreResults(const DifferentialCase& c, Digest& digest);

}  // namespace varnok::test
