#include <cstddef>
#include <string>
#include <string_view>

#include "format.hpp"
#include "varnok/cipher.hpp"

namespace varnok {

std::string DecodeText(std::string_view cipherText, std::string_view key) {
  const std::string_view seedPair = cipherText.substr(0, 2);
  const int seed = detail::ReadPair(seedPair);
  if (seed == detail::kInvalidPair) {
    throw EConvertError("'$" + std::string(seedPair) + "' is not a valid integer value");
  }

  // A lone seed pair is the empty text. Three characters hold a one-digit
  // pair; otherwise each full pair is one byte and an odd last character is
  // never read.
  const std::size_t length = cipherText.size();
  if (length <= 2) return {};
  const std::size_t count = length == 3 ? 1 : (length - 2) / 2;

  const std::string_view k = detail::EffectiveKey(key);
  std::string out(count, '\0');
  unsigned previous = static_cast<unsigned>(seed);
  unsigned current = 0;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // An unreadable pair keeps the last readable value (0 before any).
    const int pair = detail::ReadPair(cipherText.substr(2 + 2 * i, 2));
    if (pair != detail::kInvalidPair) current = static_cast<unsigned>(pair);
    const unsigned t = static_cast<unsigned char>(k[cursor]) ^ current;
    if (++cursor == k.size()) cursor = 0;
    const unsigned byte = t > previous ? t - previous : t + 255 - previous;
    // Text bytes 0 and 255 share their cipher values; 0 would only appear
    // after a cipher value of 255, and choosing 255 there as everywhere else
    // keeps every text byte 1..255 intact.
    out[i] = static_cast<char>(byte == 0 ? 255 : byte);
    previous = current;
  }
  return out;
}

}  // namespace varnok
