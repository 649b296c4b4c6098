#include "varnok/item_runners.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "varnok/cipher.hpp"

namespace varnok {
namespace {

// The strict rule: the findings hold a fault. An odd length is only a fault
// once the item is `complete`; an unreadable seed pair is the decoder's to
// report, before any other fault.
bool FailsStrict(const CanonicalFindings& found, bool complete) noexcept {
  return !found.unreadableSeed && (found.lowercase || found.notHexPairs != 0 ||
                                   found.zeroBytes != 0 || (complete && found.OddLength()));
}

// Checks the next piece under `strictness`; whether the item now holds a
// fault, which fails it at its end.
bool PieceFailsStrict(Strictness strictness, CanonicalChecker& checker,
                      std::string_view piece) noexcept {
  if (strictness != Strictness::kStrict) return false;
  checker.Update(piece);
  return FailsStrict(checker.Findings(), false);
}

// The same at the item's end, where an odd length shows.
bool EndFailsStrict(Strictness strictness, CanonicalChecker& checker) noexcept {
  return strictness == Strictness::kStrict && FailsStrict(checker.Finish(), true);
}

// A whole item as one piece and its end.
bool ItemFailsStrict(Strictness strictness, CanonicalChecker& checker,
                     std::string_view cipherText) noexcept {
  if (strictness != Strictness::kStrict) return false;
  checker.Update(cipherText);
  return EndFailsStrict(strictness, checker);
}

// Enough of a piece to complete a seed pair that is still open.
constexpr std::size_t kSeedPart = 2;

// Where the first CR or LF is in text[0..size), or size.
std::size_t FirstLineBreak(const char* text, std::size_t size) noexcept {
  const void* lf = std::memchr(text, '\n', size);
  const std::size_t before =
      lf == nullptr ? size : static_cast<std::size_t>(static_cast<const char*>(lf) - text);
  const void* cr = std::memchr(text, '\r', before);
  return cr == nullptr ? before : static_cast<std::size_t>(static_cast<const char*>(cr) - text);
}

// The count is 0 on failure, even if an earlier part of the same step wrote characters.
constexpr StepResult Failed(StepStatus status) noexcept { return {status, 0}; }

// A step's outcome from the decoder's.
StepResult FromStep(std::size_t written, bool unreadableSeed) noexcept {
  return unreadableSeed ? Failed(StepStatus::kUnreadableSeedPair)
                        : StepResult{StepStatus::kOk, written};
}

// The throwing forms: the result's characters, or the usage error thrown.
std::size_t ThrownUsage(StepResult result) {
  if (result.status == StepStatus::kOk) return result.written;
  if (result.status == StepStatus::kBufferTooSmall) {
    throw std::invalid_argument("the output buffer is below the size the step needs");
  }
  // Reached with kNotStarted; the decoding runners' other failures are thrown by Thrown before it
  // calls this.
  throw std::logic_error("a piece of an item before its Start");
}

// The same for a decoding runner, with what `runner` holds after the step.
template <typename Runner>
std::size_t Thrown(StepResult result, const Runner& runner) {
  if (result.status == StepStatus::kUnreadableSeedPair) throw EConvertError(runner.SeedPair());
  if (result.status == StepStatus::kNotCanonical) throw ENotCanonical(runner.Findings());
  if constexpr (std::is_same_v<Runner, DecodeRunner>) {
    if (result.status == StepStatus::kLineBreak) throw ELineBreak(runner.LineBreakAt());
  }
  return ThrownUsage(result);
}

}  // namespace

// --- messages -----------------------------------------------------------------

std::size_t NotCanonicalMessageInto(const CanonicalFindings& findings,
                                    std::span<char> out) noexcept {
  // The test is against the longest possible message, not this one, so a return of 0 means the
  // buffer was too small and nothing was written.
  if (out.size() < kMaxNotCanonicalMessageSize) return 0;
  std::copy(kNotCanonicalHead.begin(), kNotCanonicalHead.end(), out.begin());
  return kNotCanonicalHead.size() +
         DescribeFindingsInto(findings, out.subspan(kNotCanonicalHead.size()));
}

std::string NotCanonicalMessage(const CanonicalFindings& findings) {
  std::array<char, kMaxNotCanonicalMessageSize> text;  // NOLINT(*-member-init): written first
  // The array has exactly the size the call demands, so it cannot return 0 for want of room; only
  // the characters written go into the string.
  return {text.data(), NotCanonicalMessageInto(findings, text)};
}

ENotCanonical::ENotCanonical(const CanonicalFindings& findings)
    : std::runtime_error(NotCanonicalMessage(findings)), findings_(findings) {}

std::string LineBreakMessage(std::uint64_t at) {
  return "decoded text holds a line break at byte " + std::to_string(at);
}

ELineBreak::ELineBreak(std::uint64_t at) : std::runtime_error(LineBreakMessage(at)), at_(at) {}

// --- encode -------------------------------------------------------------------

EncodeRunner::EncodeRunner(std::string_view key) : encoder_(key) {}

StepResult EncodeRunner::TryStart(std::span<char> out) noexcept {
  // A short buffer returns before the encoder is touched, so an item already under way can still
  // go on.
  if (out.size() < kStartSize) return Failed(StepStatus::kBufferTooSmall);
  encoder_.Start(out);  // cannot throw: `out` is large enough
  started_ = true;
  return {StepStatus::kOk, kStartSize};
}

StepResult EncodeRunner::TryUpdate(std::string_view text, std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  // Checked before the encoder moves on, because UpdateUnchecked gets only a pointer. After a
  // refusal the same piece can be given again with a larger buffer.
  if (out.size() < UpdateSize(text.size())) return Failed(StepStatus::kBufferTooSmall);
  return {StepStatus::kOk, encoder_.UpdateUnchecked(text, out.data())};
}

std::size_t EncodeRunner::Start(std::span<char> out) { return ThrownUsage(TryStart(out)); }

std::size_t EncodeRunner::Update(std::string_view text, std::span<char> out) {
  return ThrownUsage(TryUpdate(text, out));
}

// --- decode -------------------------------------------------------------------

DecodeRunner::DecodeRunner(std::string_view key, Strictness strictness, DecodedTextRule rule)
    : decoder_(key), strictness_(strictness), rule_(rule) {}

void DecodeRunner::Start() noexcept {
  decoder_.Start();
  checker_.Start();
  started_ = true;
  holding_ = false;
  decoded_ = 0;
  lineBreakAt_ = 0;
}

std::size_t DecodeRunner::Admit(const char* text, std::size_t size) noexcept {
  if (rule_ == DecodedTextRule::kNoLineBreaks) {
    const std::size_t at = FirstLineBreak(text, size);
    if (at != size) {
      lineBreakAt_ = decoded_ + at + 1;
      holding_ = true;
      size = at;
    }
  }
  decoded_ += size;
  return size;
}

StepResult DecodeRunner::TryUpdate(std::string_view cipherPiece, std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  if (out.size() < MaxUpdateSize(cipherPiece.size())) return Failed(StepStatus::kBufferTooSmall);
  if (PieceFailsStrict(strictness_, checker_, cipherPiece)) holding_ = true;
  if (holding_) {
    // The item fails at its end, unless its seed pair, still open, fails
    // it first.
    if (decoder_.phase_ == Decoder::Phase::kSeed &&
        decoder_.UpdateUnchecked(cipherPiece.substr(0, kSeedPart), out.data()).unreadableSeed) {
      started_ = false;
      return Failed(StepStatus::kUnreadableSeedPair);
    }
    return {StepStatus::kOk, 0};
  }
  const Decoder::Step step = decoder_.UpdateUnchecked(cipherPiece, out.data());
  if (step.unreadableSeed) {
    started_ = false;
    return Failed(StepStatus::kUnreadableSeedPair);
  }
  return {StepStatus::kOk, Admit(out.data(), step.written)};
}

StepResult DecodeRunner::TryFinish(std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  if (out.size() < kMaxFinishSize) return Failed(StepStatus::kBufferTooSmall);
  started_ = false;
  Decoder::Step end;
  if (!holding_ || decoder_.phase_ == Decoder::Phase::kSeed) {
    end = decoder_.FinishUnchecked(out.data());
    if (end.unreadableSeed) return Failed(StepStatus::kUnreadableSeedPair);
  }
  if (EndFailsStrict(strictness_, checker_)) return Failed(StepStatus::kNotCanonical);
  const std::size_t written = holding_ ? 0 : Admit(out.data(), end.written);
  if (lineBreakAt_ != 0) return Failed(StepStatus::kLineBreak);
  return {StepStatus::kOk, written};
}

StepResult DecodeRunner::TryItem(std::string_view cipherText, std::span<char> out) noexcept {
  if (out.size() < DecodedLength(cipherText.size())) return Failed(StepStatus::kBufferTooSmall);
  Start();
  started_ = false;
  // The checker finds the seed pair unreadable exactly when the decoder
  // does, and then leaves the item to it.
  if (ItemFailsStrict(strictness_, checker_, cipherText)) return Failed(StepStatus::kNotCanonical);
  // The decoder writes what the whole text decodes to and no more, whatever
  // MaxUpdateSize allows for.
  const Decoder::Step step = decoder_.UpdateUnchecked(cipherText, out.data());
  if (step.unreadableSeed) return Failed(StepStatus::kUnreadableSeedPair);
  const Decoder::Step end = decoder_.FinishUnchecked(out.data() + step.written);
  if (end.unreadableSeed) return Failed(StepStatus::kUnreadableSeedPair);
  const std::size_t written = Admit(out.data(), step.written + end.written);
  if (lineBreakAt_ != 0) return {StepStatus::kLineBreak, written};
  return {StepStatus::kOk, written};
}

std::size_t DecodeRunner::Update(std::string_view cipherPiece, std::span<char> out) {
  return Thrown(TryUpdate(cipherPiece, out), *this);
}

std::size_t DecodeRunner::Finish(std::span<char> out) { return Thrown(TryFinish(out), *this); }

std::size_t DecodeRunner::Item(std::string_view cipherText, std::span<char> out) {
  return Thrown(TryItem(cipherText, out), *this);
}

// --- rekey --------------------------------------------------------------------

RekeyRunner::RekeyRunner(std::string_view oldKey, std::string_view newKey, Strictness strictness)
    : rekeyer_(oldKey, newKey), strictness_(strictness) {}

void RekeyRunner::Start() noexcept {
  rekeyer_.Start();
  checker_.Start();
  started_ = true;
  holding_ = false;
}

StepResult RekeyRunner::TryUpdate(std::string_view cipherPiece, std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  if (out.size() < MaxUpdateSize(cipherPiece.size())) return Failed(StepStatus::kBufferTooSmall);
  if (PieceFailsStrict(strictness_, checker_, cipherPiece)) holding_ = true;
  if (holding_) {
    if (rekeyer_.decoder_.phase_ == Decoder::Phase::kSeed &&
        rekeyer_.RekeyPiece(cipherPiece.substr(0, kSeedPart), out.data()).unreadableSeed) {
      started_ = false;
      return Failed(StepStatus::kUnreadableSeedPair);
    }
    return {StepStatus::kOk, 0};
  }
  const Decoder::Step step = rekeyer_.RekeyPiece(cipherPiece, out.data());
  if (step.unreadableSeed) started_ = false;
  return FromStep(step.written, step.unreadableSeed);
}

StepResult RekeyRunner::TryFinish(std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  if (out.size() < kMaxFinishSize) return Failed(StepStatus::kBufferTooSmall);
  started_ = false;
  Decoder::Step end;
  if (!holding_ || rekeyer_.decoder_.phase_ == Decoder::Phase::kSeed) {
    end = rekeyer_.RekeyEnd(out.data());
    if (end.unreadableSeed) return Failed(StepStatus::kUnreadableSeedPair);
  }
  if (EndFailsStrict(strictness_, checker_)) return Failed(StepStatus::kNotCanonical);
  return {StepStatus::kOk, end.written};
}

StepResult RekeyRunner::TryItem(std::string_view cipherText, std::span<char> out) noexcept {
  if (out.size() < RekeyedLength(cipherText.size())) return Failed(StepStatus::kBufferTooSmall);
  Start();
  // As in DecodeRunner::TryItem, a whole item leaves nothing open for later pieces.
  started_ = false;
  if (ItemFailsStrict(strictness_, checker_, cipherText)) return Failed(StepStatus::kNotCanonical);
  const Decoder::Step step = rekeyer_.RekeyPiece(cipherText, out.data());
  if (step.unreadableSeed) return Failed(StepStatus::kUnreadableSeedPair);
  // The end continues right after what the piece wrote, and the two counts add up to the item's
  // length.
  const Decoder::Step end = rekeyer_.RekeyEnd(out.data() + step.written);
  return FromStep(step.written + end.written, end.unreadableSeed);
}

std::size_t RekeyRunner::Update(std::string_view cipherPiece, std::span<char> out) {
  return Thrown(TryUpdate(cipherPiece, out), *this);
}

std::size_t RekeyRunner::Finish(std::span<char> out) { return Thrown(TryFinish(out), *this); }

std::size_t RekeyRunner::Item(std::string_view cipherText, std::span<char> out) {
  return Thrown(TryItem(cipherText, out), *this);
}

// --- check --------------------------------------------------------------------

std::size_t CheckRunner::WordsInto(std::span<char> out) const noexcept {
  // As with NotCanonicalMessageInto, the buffer must hold the longest text whatever the findings
  // are; 0 means it did not.
  return out.size() < kMaxFindingsTextSize ? 0 : DescribeFindingsInto(checker_.Findings(), out);
}

std::string CheckRunner::Words() const { return DescribeFindings(checker_.Findings()); }

}  // namespace varnok
