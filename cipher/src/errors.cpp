/*
 * Turns bytes and seed pairs into message strings through the writers that fill a caller's buffer,
 * and builds the exception that keeps the pair beside its message.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {

static_assert(kMaxSeedPairMessageSize ==
                  EConvertError::kHead.size() + std::size_t{2} * 4 + EConvertError::kTail.size(),
              "two bytes of four characters each at most");

std::string EscapeForMessage(std::string_view bytes) {
  // Called with an empty span just for the size; the second call fills a string of that length.
  const std::size_t size = EscapeForMessageInto(bytes, {});
  if (size == SIZE_MAX) throw EOutOfMemory();
  std::string out(size, '\0');
  (void)EscapeForMessageInto(bytes, out);
  return out;
}

std::string SeedPairMessage(std::string_view seedPair, MessageForm form) {
  std::array<char, kMaxSeedPairMessageSize> message;  // NOLINT(*-member-init): written first
  return {message.data(), SeedPairMessageInto(seedPair, form, message)};
}

EConvertError::EConvertError(std::string_view seedPair)
    : std::runtime_error(SeedPairMessage(seedPair, MessageForm::kEscaped)),
      pairLength_(std::min(seedPair.size(), pair_.size())) {
  // pairLength_ is capped at the array's size, so a longer argument is cut, not overrun.
  std::copy_n(seedPair.begin(), pairLength_, pair_.begin());
}

}  // namespace varnok
