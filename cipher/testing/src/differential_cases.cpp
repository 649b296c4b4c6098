#include "varnok/differential_cases.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

// SplitMix64: fully specified, unlike the standard distributions, whose
// results differ between standard libraries.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n-1.
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  std::size_t Between(std::size_t low, std::size_t high) { return low + Below(high - low + 1); }
  char Byte() { return static_cast<char>(Next() & 0xFF); }

 private:
  std::uint64_t state_;
};

// Mostly short, now and then long enough for the encoder's buffered path
// (results over 4 KiB).
std::size_t Length(Random& r) {
  const std::size_t bucket = r.Below(16);
  if (bucket == 0) return 0;
  if (bucket < 12) return r.Between(1, 64);
  if (bucket < 15) return r.Between(65, 400);
  return r.Between(401, 5000);
}

std::string Text(Random& r) {
  std::string text(Length(r), '\0');
  // A quarter of the texts dwell on the values the cipher treats specially.
  const bool edges = r.Below(4) == 0;
  for (char& c : text) {
    if (edges) {
      constexpr std::string_view kEdges("\x00\x01\xFE\xFF", 4);
      const std::size_t pick = r.Below(kEdges.size() + 1);
      c = pick < kEdges.size() ? kEdges[pick] : r.Byte();
    } else {
      c = r.Byte();
    }
  }
  return text;
}

std::string Key(Random& r) {
  const std::size_t bucket = r.Below(8);
  std::size_t length = 0;
  if (bucket == 0) {
    length = 0;  // the fallback key
  } else if (bucket < 7) {
    length = r.Between(1, 16);
  } else {
    length = r.Between(17, 700);  // often longer than the text
  }
  std::string key(length, '\0');
  for (char& c : key) c = r.Byte();
  return key;
}

std::string CipherText(Random& r) {
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  constexpr std::string_view kLower = "0123456789abcdef";
  std::string hex;
  const std::size_t pairs = 1 + Length(r);
  hex.reserve(2 * pairs + 1);
  for (std::size_t i = 0; i < 2 * pairs; ++i) hex.push_back(kUpper[r.Below(16)]);

  switch (r.Below(8)) {
    case 3:  // some or all digits in lowercase
      for (char& c : hex) {
        if (r.Below(2) == 0) c = kLower[kUpper.find(c)];
      }
      break;
    case 4:  // a few characters replaced by any byte at all
      for (std::size_t n = r.Between(1, 4); n > 0; --n) hex[r.Below(hex.size())] = r.Byte();
      break;
    case 5:  // an odd length
      if (r.Below(2) == 0) {
        hex.push_back(kUpper[r.Below(16)]);
      } else {
        hex.pop_back();
      }
      break;
    case 6:  // the seed pair damaged
      hex[r.Below(2)] = r.Byte();
      break;
    case 7: {  // very short, from a few telling characters
      constexpr std::string_view kOdd("0aF G\0x\xFF", 8);
      hex.resize(r.Below(5));
      for (char& c : hex) c = kOdd[r.Below(kOdd.size())];
      break;
    }
    default:  // left as it is
      break;
  }
  return hex;
}

}  // namespace

DifferentialCase MakeCase(std::uint64_t index) {
  Random r(0x5641524E4F4B2D31ULL ^ (index * 0xD1342543DE82EF95ULL));
  DifferentialCase c;
  c.text = Text(r);
  c.key = Key(r);
  c.seed = static_cast<std::uint8_t>(r.Next() & 0xFF);
  c.cipherText = CipherText(r);
  return c;
}

namespace {

// "at byte i of n and m" for the first difference of two results.
std::string WhereTheyPart(std::string_view core, std::string_view reference) {
  const std::size_t length = std::min(core.size(), reference.size());
  std::size_t at = 0;
  while (at < length && core[at] == reference[at]) ++at;
  return "at byte " + std::to_string(at) + " of " + std::to_string(core.size()) +
         " (the reference has " + std::to_string(reference.size()) + ")";
}

}  // namespace

std::string CoreDiffersFromReference(const DifferentialCase& c) {
  const std::string encoded = EncodeTextWithSeed(c.text, c.key, c.seed);
  const std::string wanted = reference::Encode(c.text, c.key, c.seed);
  if (encoded != wanted) return "the encoding differs " + WhereTheyPart(encoded, wanted);

  const reference::Decoded want = reference::Decode(c.cipherText, c.key);
  try {
    const std::string text = DecodeText(c.cipherText, c.key);
    if (want.failed) return "the core decodes where the reference fails: " + want.value;
    if (text != want.value) return "the decoding differs " + WhereTheyPart(text, want.value);
  } catch (const EConvertError& e) {
    if (!want.failed) return std::string("the core fails where the reference decodes: ") + e.what();
    // The reference gives the exact form; what() is the escaped one.
    const std::string message = SeedPairMessage(e.SeedPair(), MessageForm::kExact);
    if (message != want.value) return "the error message differs: " + message;
  }
  return {};
}

std::optional<CaseDifference> FirstCaseWhereTheCoreDiffers() {
  for (std::uint64_t i = 0; i < kDifferentialCases; ++i) {
    std::string what = CoreDiffersFromReference(MakeCase(i));
    if (!what.empty()) return CaseDifference{i, std::move(what)};
  }
  return std::nullopt;
}

}  // namespace varnok::test
