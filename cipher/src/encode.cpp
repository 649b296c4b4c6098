#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "format.hpp"
#include "varnok/cipher.hpp"

namespace varnok {

std::size_t EncodedLength(std::size_t textLength) {
  // Compared against what std::string can hold, which on a 32-bit build is
  // far below what 2 + 2m would wrap at.
  const std::size_t limit = std::string().max_size();
  if (textLength > (limit - 2) / 2) throw EOutOfMemory();
  return 2 + 2 * textLength;
}

std::string EncodeTextWithSeed(std::string_view text, std::string_view key, std::uint8_t seed) {
  const std::string_view k = detail::EffectiveKey(key);
  std::string out(EncodedLength(text.size()), '\0');
  char* p = out.data();

  unsigned value = seed;
  std::memcpy(p, &detail::kHexPairs[2 * value], 2);
  p += 2;
  std::size_t cursor = 0;
  for (const char c : text) {
    value += static_cast<unsigned char>(c);
    if (value >= 255) value -= 255;
    value ^= static_cast<unsigned char>(k[cursor]);
    if (++cursor == k.size()) cursor = 0;
    std::memcpy(p, &detail::kHexPairs[2 * value], 2);
    p += 2;
  }
  return out;
}

std::string EncodeText(std::string_view text, std::string_view key) {
  // Size first, so that an impossible text fails before the seed is drawn.
  (void)EncodedLength(text.size());
  return EncodeTextWithSeed(text, key, detail::DrawSeed());
}

}  // namespace varnok
