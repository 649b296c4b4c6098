/*
 * Decodes cipher text either whole or in pieces; both ways take the seed from the first two
 * characters and the text from the pairs after it. For pieces, Start comes first, then Update for
 * each piece, then Finish. Between calls the Decoder keeps the chain in previous_, current_ and
 * cursor_, and in held_ the characters still waiting for their partner. An unreadable seed or a
 * Finish leaves it idle until the next Start.
 */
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
#include "whole_text.hpp"

namespace varnok {
namespace {

// The seed, or EConvertError when its pair is unreadable.
unsigned ReadSeed(std::string_view cipherText) {
  // substr shortens to what is there, so a text of one or no characters also reaches ReadPair.
  const std::string_view seedPair = cipherText.substr(0, 2);
  const int seed = detail::ReadPair(seedPair);
  if (seed == detail::kInvalidPair) throw EConvertError(seedPair);
  return static_cast<unsigned>(seed);
}

}  // namespace

std::string detail::DecodeWithPath(DecodePath path, std::string_view cipherText,
                                   std::string_view key) {
  const unsigned seed = ReadSeed(cipherText);
  std::string out(DecodedLength(cipherText.size()), '\0');
  detail::DecodeAfterSeed(path, cipherText, key, seed,
                          reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

std::string DecodeText(std::string_view cipherText, std::string_view key) {
  return detail::DecodeWithPath(detail::BestDecodePath(), cipherText, key);
}

void DecodeTextInto(std::string_view cipherText, std::string_view key, std::span<char> out) {
  if (out.size() != DecodedLength(cipherText.size())) {
    throw std::invalid_argument("DecodeTextInto: the buffer must hold exactly DecodedLength bytes");
  }
  if (!DecodeTextIntoNoThrow(cipherText, key, out)) throw EConvertError(cipherText.substr(0, 2));
}

Decoder::Decoder(std::string_view key) : key_(key) {}

// Drops whatever text was under way. The chain values are not reset here, since UpdateUnchecked
// sets them once the seed is read.
void Decoder::Start() noexcept {
  heldCount_ = 0;
  anyPair_ = false;
  phase_ = Phase::kSeed;
}

std::size_t Decoder::DecodeWholePairs(const char* pairs, std::size_t count, char* out) noexcept {
  // The chain is copied out for the kernels and back afterwards, so the next call goes on where
  // this one stopped.
  detail::DecodeState state{previous_, current_, cursor_};
  auto* dst = reinterpret_cast<unsigned char*>(out);
  const detail::KeyRing ring = detail::RingOf(key_);
  if (count < detail::kSmallestBlocks) {
    detail::DecodePairsPlain(pairs, count, ring, state, dst);
  } else {
    detail::DecodeBlocks(detail::BestDecodePath(), pairs, count, ring, state, dst);
  }
  previous_ = state.previous;
  current_ = state.current;
  cursor_ = state.cursor;
  anyPair_ = true;
  return count;
}

std::size_t Decoder::Update(std::string_view cipherPiece, std::span<char> out) {
  // Both checks come before any state changes, so a call refused here can be repeated with the
  // same piece.
  if (phase_ == Phase::kIdle) throw std::logic_error("Decoder::Update before Start");
  if (out.size() < MaxUpdateSize(cipherPiece.size())) {
    throw std::invalid_argument("Decoder::Update: the buffer must hold MaxUpdateSize bytes");
  }
  const Step step = UpdateUnchecked(cipherPiece, out.data());
  if (step.unreadableSeed) throw EConvertError(SeedPair());
  return step.written;
}

Decoder::Step Decoder::UpdateUnchecked(std::string_view cipherPiece, char* out) noexcept {
  const char* next = cipherPiece.data();
  std::size_t left = cipherPiece.size();
  if (phase_ == Phase::kSeed) {
    // A whole cipher text in one piece, the usual case, is read in place.
    const char* seedPair = next;
    if (heldCount_ != 0 || left < 2) {
      for (; heldCount_ < 2 && left > 0; --left) held_[heldCount_++] = *next++;
      // Still short of a seed pair: nothing is written, and the characters wait in held_ for the
      // next piece.
      if (heldCount_ < 2) return {};
      seedPair = held_.data();
    } else {
      next += 2;
      left -= 2;
    }
    const int seed = detail::ReadPair(std::string_view(seedPair, 2));
    if (seed == detail::kInvalidPair) {
      phase_ = Phase::kIdle;
      if (seedPair != held_.data()) std::copy_n(seedPair, 2, held_.begin());  // for SeedPair()
      heldCount_ = 2;
      return {0, true};
    }
    previous_ = static_cast<unsigned>(seed);
    current_ = 0;
    cursor_ = 0;
    // From here on held_ serves for half a pair, so the seed characters must no longer count.
    heldCount_ = 0;
    phase_ = Phase::kPairs;
  }
  std::size_t written = 0;
  // With the pieces "7F4" and "1AB", the '4' is held after the seed 7F, the '1' completes the pair
  // "41", and "AB" is then decoded in place: two bytes from the second call. An empty piece leaves
  // the held character waiting.
  if (heldCount_ == 1 && left > 0) {
    // The pair split across the pieces.
    held_[1] = *next++;
    --left;
    heldCount_ = 0;
    written = DecodeWholePairs(held_.data(), 1, out);
  }
  if (left >= 2) written += DecodeWholePairs(next, left / 2, out + written);
  if (left % 2 != 0) {
    held_[0] = next[left - 1];
    heldCount_ = 1;
  }
  return {written, false};
}

std::size_t Decoder::Finish(std::span<char> out) {
  if (phase_ == Phase::kIdle) throw std::logic_error("Decoder::Finish before Start");
  if (out.size() < kMaxFinishSize) {
    throw std::invalid_argument("Decoder::Finish: the buffer must hold kMaxFinishSize bytes");
  }
  const Step step = FinishUnchecked(out.data());
  if (step.unreadableSeed) throw EConvertError(SeedPair());
  return step.written;
}

Decoder::Step Decoder::FinishUnchecked(char* out) noexcept {
  const Phase phase = phase_;
  // Idle whatever the outcome, so a further Update or Finish throws until Start is called.
  phase_ = Phase::kIdle;
  if (phase == Phase::kSeed) {
    // Fewer than two characters in all; SeedPair() holds them.
    const std::string_view seedPair(held_.data(), heldCount_);
    return {0, detail::ReadPair(seedPair) == detail::kInvalidPair};
  }
  // A single character left over after at least one pair adds no output: "7F41A" ends with the
  // byte of "41".
  if (heldCount_ == 1 && !anyPair_) {
    // Three characters: the third is a one-digit pair, read as if a zero
    // byte followed it.
    held_[1] = '\0';
    return {DecodeWholePairs(held_.data(), 1, out), false};
  }
  return {};
}

}  // namespace varnok
