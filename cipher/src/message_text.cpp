// Input bytes in messages, and the seed-pair message: allocation-free, so
// that Varnok.dll, which links only the kernels, builds its message here too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format.hpp"
#include "varnok/cipher.hpp"

namespace varnok {
namespace {

// Characters the escaped form of byte `b` takes.
constexpr std::size_t EscapedSize(unsigned char b) noexcept {
  return b == '\\' ? 2 : (b >= 0x20 && b <= 0x7E) ? 1 : 4;
}

// Writes the escaped form of `bytes` at `out`, which has room for it.
char* WriteEscaped(std::string_view bytes, char* out) noexcept {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\\') {
      *out++ = '\\';
      *out++ = '\\';
    } else if (b >= 0x20 && b <= 0x7E) {
      *out++ = c;
    } else {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = detail::kHexPairs[2 * std::size_t{b}];
      *out++ = detail::kHexPairs[2 * std::size_t{b} + 1];
    }
  }
  return out;
}

}  // namespace

std::size_t EscapeForMessageInto(std::string_view bytes, std::span<char> out) noexcept {
  std::size_t size = 0;
  for (const char c : bytes) {
    const std::size_t one = EscapedSize(static_cast<unsigned char>(c));
    if (size > SIZE_MAX - one) return SIZE_MAX;
    size += one;
  }
  if (out.size() >= size) WriteEscaped(bytes, out.data());
  return size;
}

std::size_t SeedPairMessageInto(std::string_view seedPair, MessageForm form,
                                std::span<char> out) noexcept {
  const std::string_view pair = seedPair.substr(0, 2);
  std::size_t pairSize = pair.size();
  if (form == MessageForm::kEscaped) {
    pairSize = 0;
    for (const char c : pair) pairSize += EscapedSize(static_cast<unsigned char>(c));
  }
  const std::size_t size = EConvertError::kHead.size() + pairSize + EConvertError::kTail.size();
  if (out.size() < size) return size;
  char* at = std::copy(EConvertError::kHead.begin(), EConvertError::kHead.end(), out.data());
  at = form == MessageForm::kEscaped ? WriteEscaped(pair, at)
                                     : std::copy(pair.begin(), pair.end(), at);
  std::copy(EConvertError::kTail.begin(), EConvertError::kTail.end(), at);
  return size;
}

}  // namespace varnok
