// Writes the series of random cases that the core and the DLL are checked on,
// with the core's decoding of each, for the Python tests to compare against.
// Per case, each field as a 4-byte little-endian length and its bytes: the
// text, the key, the cipher text, then "ok" and the decoded text or "error"
// and the unreadable seed pair.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"
#include "varnok/differential_cases.hpp"

namespace {

void Field(std::string_view bytes) {
  const auto n = static_cast<std::uint32_t>(bytes.size());
  const unsigned char length[4] = {
      static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
      static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  std::fwrite(length, 1, sizeof length, stdout);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

int main() {
  using varnok::test::MakeCase;
  for (std::uint64_t i = 0; i < varnok::test::kDifferentialCases; ++i) {
    const varnok::test::DifferentialCase c = MakeCase(i);
    Field(c.text);
    Field(c.key);
    Field(c.cipherText);
    try {
      const std::string text = varnok::DecodeText(c.cipherText, c.key);
      Field("ok");
      Field(text);
    } catch (const varnok::EConvertError& e) {
      Field("error");
      Field(e.SeedPair());
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
