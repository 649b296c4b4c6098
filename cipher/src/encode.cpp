#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "format.hpp"
#include "key_ring.hpp"
#include "seed.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

// GCC's path splitting turns the encoder's select into a branch, which
// random text mispredicts half the time; kept whole, the select is a cmov.
#if defined(__GNUC__) && !defined(__clang__)
#define VARNOK_KEEP_SELECTS __attribute__((optimize("no-split-paths")))
#else
#define VARNOK_KEEP_SELECTS
#endif

namespace varnok {
namespace {

// A text of a few runs of the repeated key gains less than the repeating
// costs; a shorter one uses the key in place.
constexpr std::size_t kWorthRepeating = 2 * detail::HeldKey::kMinPeriod;

[[nodiscard]] std::size_t KeyReach(std::size_t textLength) noexcept {
  return textLength > kWorthRepeating ? textLength : 0;
}

// Where the chain stands between two pieces of text.
struct Chain {
  unsigned value;      // the last cipher value
  std::size_t cursor;  // position in the key cycles of the next byte
};

// Encodes `count` bytes with key bytes key[0..count) onto the chain value
// `value`, writing 2 * count digits at `out`; returns the last value.
VARNOK_KEEP_SELECTS unsigned EncodeRun(const unsigned char* text, const unsigned char* key,
                                       std::size_t count, unsigned value, char* out) noexcept {
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
  for (std::size_t j = 0; j < count; ++j) {
    // (value + byte) mod 255 with the test on value itself, so that the
    // compare, both candidate sums and the select take two steps of the
    // chain's latency instead of three. The byte is reduced first (255 is
    // 0 mod 255): value may itself be 255, and 255 + 255 must give 0.
    const unsigned byte = text[j] == 255 ? 0U : text[j];
    const unsigned limit = 255 - byte;
    value = (value >= limit ? value - limit : value + byte) ^ key[j];
    std::memcpy(out + 2 * j, &detail::kHexPairs[std::size_t{2} * value], 2);
  }
  return value;
}

// Encodes text[0..count) onward from `chain`, 2 * count digits at `out`.
void EncodePiece(const unsigned char* text, std::size_t count, const detail::KeyRing& key,
                 Chain& chain, char* out) noexcept {
  while (count > 0) {
    const std::size_t run = std::min(count, key.period - chain.cursor);
    chain.value = EncodeRun(text, key.data + chain.cursor, run, chain.value, out);
    text += run;
    out += 2 * run;
    count -= run;
    chain.cursor += run;
    if (chain.cursor == key.period) chain.cursor = 0;
  }
}

// The seed pair and the text's pairs at `out`, which holds 2 + 2m characters.
void EncodeDirect(std::string_view text, const detail::KeyRing& key, std::uint8_t seed,
                  char* out) noexcept {
  Chain chain{seed, 0};
  std::memcpy(out, &detail::kHexPairs[std::size_t{2} * seed], 2);
  EncodePiece(reinterpret_cast<const unsigned char*>(text.data()), text.size(), key, chain,
              out + 2);
}

}  // namespace

std::size_t EncodedLength(std::size_t textLength) {
  // Compared against what std::string can hold, which on a 32-bit build is
  // far below what 2 + 2m would wrap at.
  const std::size_t limit = std::string().max_size();
  if (textLength > (limit - 2) / 2) throw EOutOfMemory();
  return 2 + 2 * textLength;
}

std::string EncodeTextWithSeed(std::string_view text, std::string_view key, std::uint8_t seed) {
  const std::size_t length = EncodedLength(text.size());
  const detail::StackRing ring(detail::EffectiveKey(key), KeyReach(text.size()));
  constexpr std::size_t kChunk = 4096;

  if (length <= kChunk) {
    std::string out(length, '\0');
    EncodeDirect(text, ring.ring(), seed, out.data());
    return out;
  }

  // A large result is written through a buffer that stays in the first-level
  // cache and appended to the reserved string: filling the string first would
  // add a whole pass over memory.
  std::array<char, kChunk> chunk;  // NOLINT(cppcoreguidelines-pro-type-member-init): written first
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  Chain chain{seed, 0};
  std::string out;
  out.reserve(length);
  std::memcpy(chunk.data(), &detail::kHexPairs[std::size_t{2} * seed], 2);
  std::size_t filled = 2;
  std::size_t remaining = text.size();
  while (remaining > 0) {
    const std::size_t piece = std::min(remaining, (chunk.size() - filled) / 2);
    EncodePiece(bytes, piece, ring.ring(), chain, chunk.data() + filled);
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
  const detail::StackRing ring(detail::EffectiveKey(key), KeyReach(text.size()));
  EncodeDirect(text, ring.ring(), detail::DrawSeed(), out.data());
}

std::string EncodeText(std::string_view text, std::string_view key) {
  // Size first, so that an impossible text fails before the seed is drawn.
  (void)EncodedLength(text.size());
  return EncodeTextWithSeed(text, key, detail::DrawSeed());
}

}  // namespace varnok

namespace varnok {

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
  Chain chain{value_, cursor_};
  EncodePiece(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
              detail::RingOf(key_), chain, out.data());
  value_ = chain.value;
  cursor_ = chain.cursor;
  return 2 * text.size();
}

}  // namespace varnok
