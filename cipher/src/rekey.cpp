// Rekeying: the decoder feeds the encoder through a buffer on the stack, so
// the text never lands anywhere a caller could see or keep it.
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {
namespace {

// Text bytes decoded at a time: small enough for the stack and the
// first-level cache, large enough that the loops' starts do not matter.
constexpr std::size_t kTextBuffer = 2048;

}  // namespace

Rekeyer::Rekeyer(std::string_view oldKey, std::string_view newKey)
    : decoder_(oldKey), encoder_(newKey) {}

void Rekeyer::Start() noexcept {
  decoder_.Start();
  // The seed pair goes into a buffer of its own size, which cannot fail.
  encoder_.Start(seedPair_);
  seedWritten_ = false;
}

std::size_t Rekeyer::EncodeDecoded(const char* text, std::size_t bytes, char* out) noexcept {
  std::size_t written = 0;
  // The new seed pair goes out with the first text byte, or at the end: by
  // then the old seed pair has been read, so a cipher text that fails has
  // had nothing written for it.
  if (!seedWritten_) {
    std::memcpy(out, seedPair_.data(), seedPair_.size());
    written = seedPair_.size();
    seedWritten_ = true;
  }
  return written + encoder_.UpdateUnchecked(std::string_view(text, bytes), out + written);
}

Decoder::Step Rekeyer::RekeyPiece(std::string_view cipherPiece, char* out) noexcept {
  std::array<char, kTextBuffer> text;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  constexpr std::size_t kSlice = 2 * kTextBuffer - 1;  // at most kTextBuffer bytes out
  std::size_t written = 0;
  while (!cipherPiece.empty()) {
    const std::string_view slice = cipherPiece.substr(0, kSlice);
    cipherPiece.remove_prefix(slice.size());
    const Decoder::Step step = decoder_.UpdateUnchecked(slice, text.data());
    if (step.unreadableSeed) return step;
    if (step.written > 0) written += EncodeDecoded(text.data(), step.written, out + written);
  }
  return {written, false};
}

Decoder::Step Rekeyer::RekeyEnd(char* out) noexcept {
  std::array<char, Decoder::kMaxFinishSize> text{};
  const Decoder::Step step = decoder_.FinishUnchecked(text.data());
  if (step.unreadableSeed) return step;
  return {EncodeDecoded(text.data(), step.written, out), false};
}

std::size_t Rekeyer::Update(std::string_view cipherPiece, std::span<char> out) {
  if (!decoder_.Started()) throw std::logic_error("Rekeyer::Update before Start");
  if (out.size() < MaxUpdateSize(cipherPiece.size())) {
    throw std::invalid_argument("Rekeyer::Update: the buffer must hold MaxUpdateSize characters");
  }
  const Decoder::Step step = RekeyPiece(cipherPiece, out.data());
  if (step.unreadableSeed) throw EConvertError(decoder_.SeedPair());
  return step.written;
}

std::size_t Rekeyer::Finish(std::span<char> out) {
  if (!decoder_.Started()) throw std::logic_error("Rekeyer::Finish before Start");
  if (out.size() < kMaxFinishSize) {
    throw std::invalid_argument("Rekeyer::Finish: the buffer must hold kMaxFinishSize characters");
  }
  const Decoder::Step step = RekeyEnd(out.data());
  if (step.unreadableSeed) throw EConvertError(decoder_.SeedPair());
  return step.written;
}

std::string RekeyText(std::string_view cipherText, std::string_view oldKey,
                      std::string_view newKey) {
  Rekeyer rekeyer(oldKey, newKey);
  rekeyer.Start();
  // Exactly the new cipher text's length: the steps write no more than
  // they decode, whatever MaxUpdateSize allows for.
  std::string out(EncodedLength(DecodedLength(cipherText.size())), '\0');
  auto step = rekeyer.RekeyPiece(cipherText, out.data());
  std::size_t written = step.written;
  if (!step.unreadableSeed) {
    step = rekeyer.RekeyEnd(out.data() + written);
    written += step.written;
  }
  if (step.unreadableSeed) throw EConvertError(rekeyer.SeedPair());
  out.resize(written);  // the same length
  return out;
}

}  // namespace varnok
