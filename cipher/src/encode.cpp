#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "encode_chain.hpp"
#include "format.hpp"
#include "key_ring.hpp"
#include "seed.hpp"
#include "varnok/cipher.hpp"
#include "whole_text.hpp"

namespace varnok {

std::size_t EncodedLength(std::size_t textLength) {
  // Compared against what std::string can hold, which on a 32-bit build is
  // far below what 2 + 2m would wrap at.
  const std::size_t limit = std::string().max_size();
  if (textLength > (limit - 2) / 2) throw EOutOfMemory();
  return 2 + 2 * textLength;
}

std::string detail::EncodeWithSeed(std::string_view text, std::string_view key, std::uint8_t seed) {
  const std::size_t length = EncodedLength(text.size());
  const detail::StackRing ring(detail::EffectiveKey(key), detail::KeyReach(text.size()));
  constexpr std::size_t kChunk = 4096;

  if (length <= kChunk) {
    std::string out(length, '\0');
    detail::EncodeDirect(text, ring.ring(), seed, out.data());
    return out;
  }

  // A large result is written through a buffer that stays in the first-level
  // cache and appended to the reserved string: filling the string first would
  // add a whole pass over memory.
  std::array<char, kChunk> chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init): written first
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  detail::Chain chain{seed, 0};
  std::string out;
  out.reserve(length);
  std::memcpy(chunk.data(), &detail::kHexPairs[std::size_t{2} * seed], 2);
  std::size_t filled = 2;
  std::size_t remaining = text.size();
  while (remaining > 0) {
    const std::size_t piece = std::min(remaining, (chunk.size() - filled) / 2);
    detail::EncodePiece(bytes, piece, ring.ring(), chain, chunk.data() + filled);
    out.append(chunk.data(), filled + 2 * piece);
    bytes += piece;
    remaining -= piece;
    filled = 0;
  }
  return out;
}

void EncodeTextInto(std::string_view text, std::string_view key, std::span<char> out) {
  if (out.size() != EncodedLength(text.size())) {
    throw std::invalid_argument("EncodeTextInto: the buffer must hold exactly 2 + 2m characters");
  }
  EncodeTextIntoNoThrow(text, key, out);
}

std::string EncodeText(std::string_view text, std::string_view key) {
  // Size first, so that an impossible text fails before the seed is drawn.
  (void)EncodedLength(text.size());
  return detail::EncodeWithSeed(text, key, detail::DrawSeed());
}

Encoder::Encoder(std::string_view key) : key_(key) {}

void Encoder::Start(std::span<char> out) {
  if (out.size() < kSeedPairSize) {
    throw std::invalid_argument("Encoder::Start: the buffer must hold 2 characters");
  }
  const std::uint8_t seed = detail::DrawSeed();
  std::memcpy(out.data(), &detail::kHexPairs[std::size_t{2} * seed], 2);
  value_ = seed;
  cursor_ = 0;
  started_ = true;
}

std::size_t Encoder::Update(std::string_view text, std::span<char> out) {
  if (!started_) throw std::logic_error("Encoder::Update before Start");
  if (out.size() / 2 < text.size()) {
    throw std::invalid_argument("Encoder::Update: the buffer must hold 2 characters a byte");
  }
  return UpdateUnchecked(text, out.data());
}

std::size_t Encoder::UpdateUnchecked(std::string_view text, char* out) noexcept {
  detail::Chain chain{value_, cursor_};
  detail::EncodePiece(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      detail::RingOf(key_), chain, out);
  value_ = chain.value;
  cursor_ = chain.cursor;
  return 2 * text.size();
}

}  // namespace varnok
