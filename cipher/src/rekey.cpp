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
  encoder_.Start(seedPair_);
  seedWritten_ = false;
}

std::size_t Rekeyer::Pass(std::string_view piece, char* out, bool finish) {
  std::array<char, kTextBuffer> text;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  std::size_t written = 0;
  // The new seed pair goes out with the first text byte, or at the end: by
  // then the old seed pair has been read, so a cipher text that fails has
  // had nothing written for it.
  const auto emit = [&](std::size_t bytes) {
    if (!seedWritten_) {
      std::memcpy(out, seedPair_.data(), seedPair_.size());
      written = seedPair_.size();
      seedWritten_ = true;
    }
    written +=
        encoder_.Update(std::string_view(text.data(), bytes), std::span(out + written, 2 * bytes));
  };
  if (finish) {
    const std::size_t bytes = decoder_.Finish(text);
    emit(bytes);
    return written;
  }
  constexpr std::size_t kSlice = 2 * kTextBuffer - 1;  // at most kTextBuffer bytes out
  while (!piece.empty()) {
    const std::string_view slice = piece.substr(0, kSlice);
    piece.remove_prefix(slice.size());
    const std::size_t bytes = decoder_.Update(slice, text);
    if (bytes > 0) emit(bytes);
  }
  return written;
}

std::size_t Rekeyer::Update(std::string_view cipherPiece, std::span<char> out) {
  if (out.size() < MaxUpdateSize(cipherPiece.size())) {
    throw std::invalid_argument("Rekeyer::Update: the buffer must hold MaxUpdateSize characters");
  }
  return Pass(cipherPiece, out.data(), false);
}

std::size_t Rekeyer::Finish(std::span<char> out) {
  if (out.size() < kMaxFinishSize) {
    throw std::invalid_argument("Rekeyer::Finish: the buffer must hold kMaxFinishSize characters");
  }
  return Pass({}, out.data(), true);
}

std::string RekeyText(std::string_view cipherText, std::string_view oldKey,
                      std::string_view newKey) {
  Rekeyer rekeyer(oldKey, newKey);
  rekeyer.Start();
  std::string out(EncodedLength(DecodedLength(cipherText.size())), '\0');
  std::size_t written = rekeyer.Pass(cipherText, out.data(), false);
  written += rekeyer.Pass({}, out.data() + written, true);
  out.resize(written);  // the same length; a seed error has thrown by now
  return out;
}

}  // namespace varnok
