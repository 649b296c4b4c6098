// A deliberately plain encoder and decoder, written from the format rules and
// sharing no code with the library, that tests, fuzzers and benchmarks hold
// the library's (possibly vectorised) paths to, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok::reference {

// Key byte for text position i (from 0): an empty key uses the fallback key's
// first letter everywhere.
inline unsigned char KeyByte(std::string_view key, std::size_t i) {
  if (key.empty()) return static_cast<unsigned char>(FallbackKey().front());
  return static_cast<unsigned char>(key[i % key.size()]);
}

inline int HexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Value of the pair starting at `pos`, or -1. The pair is cut short by the end
// of the text or by a zero byte in its second place.
inline int PairAt(std::string_view s, std::size_t pos) {
  if (pos >= s.size()) return -1;
  const int high = HexDigit(static_cast<unsigned char>(s[pos]));
  if (high < 0) return -1;
  if (pos + 1 >= s.size() || s[pos + 1] == '\0') return high;
  const int low = HexDigit(static_cast<unsigned char>(s[pos + 1]));
  if (low < 0) return -1;
  return high * 16 + low;
}

// The seed of a cipher text, from its first pair. Throws std::invalid_argument
// when that pair is unreadable.
inline std::uint8_t SeedOf(std::string_view cipher) {
  const int seed = PairAt(cipher, 0);
  if (seed < 0) throw std::invalid_argument("the cipher text has no readable seed pair");
  return static_cast<std::uint8_t>(seed);
}

inline std::string Encode(std::string_view text, std::string_view key, unsigned seed) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  unsigned a = seed;
  out += kDigits[a >> 4];
  out += kDigits[a & 15];
  for (std::size_t i = 0; i < text.size(); ++i) {
    a = ((a + static_cast<unsigned char>(text[i])) % 255) ^ KeyByte(key, i);
    out += kDigits[a >> 4];
    out += kDigits[a & 15];
  }
  return out;
}

struct Decoded {
  bool failed = false;  // the seed pair was unreadable
  std::string value;    // the text, or the error message when failed
};

inline Decoded Decode(std::string_view c, std::string_view key) {
  const int seed = PairAt(c, 0);
  if (seed < 0) {
    return {true, "'$" + std::string(c.substr(0, 2)) + "' is not a valid integer value"};
  }
  Decoded d;
  if (c.size() <= 2) return d;
  const std::size_t count = c.size() == 3 ? 1 : (c.size() - 2) / 2;
  int previous = seed;
  int current = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int pair = PairAt(c, 2 + 2 * i);
    if (pair >= 0) current = pair;
    const int t = KeyByte(key, i) ^ current;
    int byte = t > previous ? t - previous : t + 255 - previous;
    if (byte == 0) byte = 255;
    d.value += static_cast<char>(byte);
    previous = current;
  }
  return d;
}

// What decoding gives back for an encoded text: byte 0 returns as 255.
inline std::string AsDecoded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\0') c = static_cast<char>(255);
  }
  return out;
}

// What the canonical-form checker must find, counted the plain way.
struct Canonical {
  std::uint64_t length = 0;
  bool unreadableSeed = false;
  bool lowercase = false;
  std::uint64_t notHexPairs = 0;
  std::uint64_t firstNotHexPairAt = 0;
  std::uint64_t zeroBytes = 0;
  std::uint64_t firstZeroByteAt = 0;
};

inline Canonical Check(std::string_view c) {
  Canonical f;
  f.length = c.size();
  f.unreadableSeed = PairAt(c, 0) < 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] >= 'a' && c[i] <= 'f') f.lowercase = true;
    if (c[i] == '\0' && f.zeroBytes++ == 0) f.firstZeroByteAt = i + 1;
  }
  for (std::size_t i = 2; i + 1 < c.size(); i += 2) {
    const bool hex = HexDigit(static_cast<unsigned char>(c[i])) >= 0 &&
                     HexDigit(static_cast<unsigned char>(c[i + 1])) >= 0;
    if (!hex && f.notHexPairs++ == 0) f.firstNotHexPairAt = i + 1;
  }
  return f;
}

}  // namespace varnok::reference
