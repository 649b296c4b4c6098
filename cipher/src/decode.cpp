#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "decode_blocks.hpp"
#include "decode_dispatch.hpp"
#include "format.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok {
namespace detail {

void GatherKeyBytes(const KeyRing& key, std::size_t cursor, unsigned char* out,
                    std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = key.data[cursor];
    if (++cursor == key.period) cursor = 0;
  }
}

void DecodePairsPlain(const char* pairs, std::size_t count, const KeyRing& key, DecodeState& state,
                      unsigned char* out) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    // An unreadable pair keeps the last readable value (0 before any).
    const int pair = ReadPair(std::string_view(pairs + 2 * i, 2));
    if (pair != kInvalidPair) state.current = static_cast<unsigned>(pair);
    const unsigned t = key.data[state.cursor] ^ state.current;
    if (++state.cursor == key.period) state.cursor = 0;
    const unsigned byte = t > state.previous ? t - state.previous : t + 255 - state.previous;
    // Text bytes 0 and 255 share their cipher values; 0 would only appear
    // after a cipher value of 255, and choosing 255 there as everywhere else
    // keeps every text byte 1..255 intact.
    out[i] = static_cast<unsigned char>(byte == 0 ? 255 : byte);
    state.previous = state.current;
  }
}

}  // namespace detail

namespace {

// Pairs in an SSE2 block; fewer are not worth setting blocks up for.
constexpr std::size_t kSmallestBlock = 16;

// The effective key as a ring the block kernels can load whole blocks from.
// A short key is repeated to at least kMinPeriod bytes in whole cycles, with
// one more block's worth after that, on the stack; a long key is used in
// place and the kernels gather the blocks that wrap.
class BlockKey {
 public:
  // `pairs` bounds how far the kernels will read.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): repeated_ is filled as needed
  BlockKey(std::string_view key, std::size_t pairs) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    if (key.size() >= kMinPeriod) {
      ring_ = {bytes, key.size(), key.size()};
      return;
    }
    const std::size_t period = (kMinPeriod + key.size() - 1) / key.size() * key.size();
    // Blocks end within the text, so a short one needs no more than its own
    // length; past `readable` the kernels gather. Doubling from one copy keeps
    // whole cycles.
    const std::size_t readable = std::min(period + kMaxBlock, std::max(pairs, key.size()));
    std::memcpy(repeated_.data(), bytes, key.size());
    for (std::size_t filled = key.size(); filled < readable;) {
      const std::size_t copy = std::min(filled, readable - filled);
      std::memcpy(&repeated_[filled], repeated_.data(), copy);
      filled += copy;
    }
    ring_ = {repeated_.data(), period, readable};
  }
  BlockKey(const BlockKey&) = delete;
  BlockKey& operator=(const BlockKey&) = delete;

  [[nodiscard]] const detail::KeyRing& ring() const noexcept { return ring_; }

 private:
  static constexpr std::size_t kMinPeriod = 64;
  static constexpr std::size_t kMaxBlock = 32;
  std::array<unsigned char, 2 * kMinPeriod + kMaxBlock> repeated_;
  detail::KeyRing ring_;
};

// The seed, or EConvertError when its pair is unreadable.
unsigned ReadSeed(std::string_view cipherText) {
  const std::string_view seedPair = cipherText.substr(0, 2);
  const int seed = detail::ReadPair(seedPair);
  if (seed == detail::kInvalidPair) throw EConvertError(seedPair);
  return static_cast<unsigned>(seed);
}

// The text of `cipherText` after its seed, DecodedLength bytes at `dst`.
void DecodeAfterSeed(DecodePath path, std::string_view cipherText, std::string_view key,
                     unsigned seed, unsigned char* dst) {
  const std::size_t length = cipherText.size();
  const std::size_t count = DecodedLength(length);
  if (count == 0) return;
  detail::DecodeState state{seed, 0, 0};
  const std::string_view effective = detail::EffectiveKey(key);

  if (length == 3) {
    // A digit followed by a zero byte reads as that digit alone, as does a
    // digit at the end.
    const std::array<char, 2> pair{cipherText[2], '\0'};
    const auto* k = reinterpret_cast<const unsigned char*>(effective.data());
    detail::DecodePairsPlain(pair.data(), 1, {k, effective.size(), effective.size()}, state, dst);
    return;
  }

  const char* pairs = cipherText.data() + 2;
  if (path == DecodePath::kPlain || count < kSmallestBlock) {
    const auto* k = reinterpret_cast<const unsigned char*>(effective.data());
    detail::DecodePairsPlain(pairs, count, {k, effective.size(), effective.size()}, state, dst);
    return;
  }
  const BlockKey blockKey(effective, count);
  const detail::KeyRing& ring = blockKey.ring();
  std::size_t done = 0;
#ifdef VARNOK_HAVE_X86_SIMD
  // Whatever AVX2 leaves may still hold a 16-pair block.
  if (path == DecodePath::kAvx2) done = detail::DecodeBlocksAvx2(pairs, count, ring, state, dst);
  done += detail::DecodeBlocksSse2(pairs + 2 * done, count - done, ring, state, dst + done);
#endif
  detail::DecodePairsPlain(pairs + 2 * done, count - done, ring, state, dst + done);
}

std::string Decode(DecodePath path, std::string_view cipherText, std::string_view key) {
  const unsigned seed = ReadSeed(cipherText);
  std::string out(DecodedLength(cipherText.size()), '\0');
  DecodeAfterSeed(path, cipherText, key, seed, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

}  // namespace

std::string DecodeTextWith(DecodePath path, std::string_view cipherText, std::string_view key) {
  if (!DecodePathAvailable(path)) {
    throw std::invalid_argument("this decoder path does not run on this processor");
  }
  return Decode(path, cipherText, key);
}

std::string DecodeText(std::string_view cipherText, std::string_view key) {
  return Decode(detail::BestDecodePath(), cipherText, key);
}

std::size_t DecodedLength(std::size_t cipherTextLength) noexcept {
  // A lone seed pair is the empty text. Three characters hold a one-digit
  // pair; otherwise each full pair is one byte and an odd last character is
  // never read.
  if (cipherTextLength <= 2) return 0;
  return cipherTextLength == 3 ? 1 : (cipherTextLength - 2) / 2;
}

void DecodeTextInto(std::string_view cipherText, std::string_view key, std::span<char> out) {
  if (out.size() != DecodedLength(cipherText.size())) {
    throw std::invalid_argument("DecodeTextInto: the buffer must hold exactly DecodedLength bytes");
  }
  const unsigned seed = ReadSeed(cipherText);
  DecodeAfterSeed(detail::BestDecodePath(), cipherText, key, seed,
                  reinterpret_cast<unsigned char*>(out.data()));
}

}  // namespace varnok
