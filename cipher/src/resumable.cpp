#include "varnok/resumable.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "decode_blocks.hpp"
#include "decode_dispatch.hpp"
#include "format.hpp"
#include "key_ring.hpp"

namespace varnok {

std::optional<unsigned> LastReadableValue(std::string_view pairs) noexcept {
  // From the end: in cipher text of any use the last pair already reads.
  for (std::size_t at = pairs.size() / 2 * 2; at != 0; at -= 2) {
    const int value = detail::ReadPair(pairs.substr(at - 2, 2));
    if (value != detail::kInvalidPair) return static_cast<unsigned>(value);
  }
  return std::nullopt;
}

BlockDecoder::BlockDecoder(std::string_view key) : key_(key) {}

DecodePoint BlockDecoder::Decode(std::string_view pairs, DecodePoint at,
                                 std::span<char> out) const {
  if (pairs.size() % 2 != 0) {
    throw std::invalid_argument("BlockDecoder::Decode: value pairs have an even length");
  }
  const std::size_t count = pairs.size() / 2;
  if (out.size() < count) {
    throw std::invalid_argument("BlockDecoder::Decode: the buffer must hold a byte a pair");
  }
  const detail::KeyRing ring = detail::RingOf(key_);
  detail::DecodeState state{at.previous, at.current,
                            static_cast<std::size_t>(at.pairs % ring.period)};
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  if (count < detail::kSmallestBlocks) {
    detail::DecodePairsPlain(pairs.data(), count, ring, state, dst);
  } else {
    detail::DecodeBlocks(detail::BestDecodePath(), pairs.data(), count, ring, state, dst);
  }
  return {state.previous, state.current, at.pairs + count};
}

}  // namespace varnok
