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
#include "key_ring.hpp"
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

// Decodes `count` whole pairs at `pairs` through `path`'s block kernels, and
// what they leave one pair at a time.
void DecodeBlocks(DecodePath path, const char* pairs, std::size_t count,
                  const detail::KeyRing& ring, detail::DecodeState& state,
                  unsigned char* dst) noexcept {
  std::size_t done = 0;
#ifdef VARNOK_HAVE_X86_SIMD
  // Whatever AVX2 leaves may still hold a 16-pair block.
  if (path == DecodePath::kAvx2) done = detail::DecodeBlocksAvx2(pairs, count, ring, state, dst);
  if (path != DecodePath::kPlain) {
    done += detail::DecodeBlocksSse2(pairs + 2 * done, count - done, ring, state, dst + done);
  }
#else
  (void)path;
#endif
  detail::DecodePairsPlain(pairs + 2 * done, count - done, ring, state, dst + done);
}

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
  const detail::StackRing ring(effective, count);
  DecodeBlocks(path, pairs, count, ring.ring(), state, dst);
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

Decoder::Decoder(std::string_view key) : key_(key) {}

void Decoder::Start() noexcept {
  heldCount_ = 0;
  anyPair_ = false;
  phase_ = Phase::kSeed;
}

std::size_t Decoder::DecodeWholePairs(const char* pairs, std::size_t count, char* out) noexcept {
  detail::DecodeState state{previous_, current_, cursor_};
  auto* dst = reinterpret_cast<unsigned char*>(out);
  const detail::KeyRing ring = detail::RingOf(key_);
  if (count < kSmallestBlock) {
    detail::DecodePairsPlain(pairs, count, ring, state, dst);
  } else {
    DecodeBlocks(detail::BestDecodePath(), pairs, count, ring, state, dst);
  }
  previous_ = state.previous;
  current_ = state.current;
  cursor_ = state.cursor;
  anyPair_ = true;
  return count;
}

std::size_t Decoder::Update(std::string_view cipherPiece, std::span<char> out) {
  if (phase_ == Phase::kIdle) throw std::logic_error("Decoder::Update before Start");
  if (out.size() < MaxUpdateSize(cipherPiece.size())) {
    throw std::invalid_argument("Decoder::Update: the buffer must hold MaxUpdateSize bytes");
  }
  const char* next = cipherPiece.data();
  std::size_t left = cipherPiece.size();
  if (phase_ == Phase::kSeed) {
    for (; heldCount_ < 2 && left > 0; --left) held_[heldCount_++] = *next++;
    if (heldCount_ < 2) return 0;
    const int seed = detail::ReadPair(std::string_view(held_.data(), 2));
    if (seed == detail::kInvalidPair) {
      phase_ = Phase::kIdle;
      throw EConvertError(std::string_view(held_.data(), 2));
    }
    previous_ = static_cast<unsigned>(seed);
    current_ = 0;
    cursor_ = 0;
    heldCount_ = 0;
    phase_ = Phase::kPairs;
  }
  std::size_t written = 0;
  if (heldCount_ == 1 && left > 0) {
    // The pair split across the pieces.
    held_[1] = *next++;
    --left;
    heldCount_ = 0;
    written = DecodeWholePairs(held_.data(), 1, out.data());
  }
  if (left >= 2) written += DecodeWholePairs(next, left / 2, out.data() + written);
  if (left % 2 != 0) {
    held_[0] = next[left - 1];
    heldCount_ = 1;
  }
  return written;
}

std::size_t Decoder::Finish(std::span<char> out) {
  if (phase_ == Phase::kIdle) throw std::logic_error("Decoder::Finish before Start");
  if (out.size() < kMaxFinishSize) {
    throw std::invalid_argument("Decoder::Finish: the buffer must hold kMaxFinishSize bytes");
  }
  const Phase phase = phase_;
  phase_ = Phase::kIdle;
  if (phase == Phase::kSeed) {
    // Fewer than two characters in all.
    const std::string_view seedPair(held_.data(), heldCount_);
    if (detail::ReadPair(seedPair) == detail::kInvalidPair) throw EConvertError(seedPair);
    return 0;
  }
  if (heldCount_ == 1 && !anyPair_) {
    // Three characters: the third is a one-digit pair, read as if a zero
    // byte followed it.
    held_[1] = '\0';
    return DecodeWholePairs(held_.data(), 1, out.data());
  }
  return 0;
}

}  // namespace varnok
