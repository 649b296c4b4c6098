/*
 * Runs cipher items in pieces or whole: encoding, decoding, rekeying, and wording the findings of
 * a canonical-form check. The Try steps check order and buffer size first, then do the work and
 * return a status with a character count; the throwing steps wrap them and turn a failed status
 * into an exception. For decoding and rekeying, Start opens an item, updates feed it and a finish
 * closes it, with started_ guarding that order. Under the strict rule each piece passes the
 * checker before the decoder or rekeyer sees it, so a rejected piece writes nothing.
 */
#include "varnok/item_runners.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {
namespace {

// The strict rule: the findings so far hold a fault. An odd length is only
// a fault once the item is `complete`.
bool FailsStrict(const CanonicalFindings& found, bool complete) noexcept {
  return found.unreadableSeed || found.lowercase || found.notHexPairs != 0 ||
         found.zeroBytes != 0 || (complete && found.OddLength());
}

// Whether, under `strictness`, the next piece of an item makes it fail as
// not canonical; an unreadable seed pair is left to the decoder.
bool PieceFailsStrict(Strictness strictness, CanonicalChecker& checker,
                      std::string_view piece) noexcept {
  // Without the strict rule the checker is never fed, so its findings say nothing about the item.
  if (strictness != Strictness::kStrict) return false;
  checker.Update(piece);
  // An item whose seed pair is unreadable passes here even with other faults, so that the decoder
  // reports it under its own status. Odd length is not held against it yet: a piece of 3
  // characters followed by one of 1 makes an even 4.
  return !checker.Findings().unreadableSeed && FailsStrict(checker.Findings(), false);
}

// The same at the item's end, where an odd length shows.
bool EndFailsStrict(Strictness strictness, CanonicalChecker& checker) noexcept {
  if (strictness != Strictness::kStrict) return false;
  const CanonicalFindings& found = checker.Finish();
  return !found.unreadableSeed && FailsStrict(found, true);
}

// A whole item as one piece and its end.
bool ItemFailsStrict(Strictness strictness, CanonicalChecker& checker,
                     std::string_view cipherText) noexcept {
  // When the piece already fails, the end is not checked, so the findings stay as the piece left
  // them.
  return PieceFailsStrict(strictness, checker, cipherText) || EndFailsStrict(strictness, checker);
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
  // The step has already run when the runner is read here. A failing step clears started_ but does
  // not restart the decoder or checker, so the seed pair and findings still describe the failed
  // item.
  if (result.status == StepStatus::kUnreadableSeedPair) throw EConvertError(runner.SeedPair());
  if (result.status == StepStatus::kNotCanonical) throw ENotCanonical(runner.Findings());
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

DecodeRunner::DecodeRunner(std::string_view key, Strictness strictness)
    : decoder_(key), strictness_(strictness) {}

// Decoder and checker must restart together, or findings from the previous item would count
// against the next one. This is also the way back after a failed step.
void DecodeRunner::Start() noexcept {
  decoder_.Start();
  checker_.Start();
  started_ = true;
}

StepResult DecodeRunner::TryUpdate(std::string_view cipherPiece, std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  // This has to come before the checker: a piece refused for its buffer has not been counted, so
  // giving it again does not count it twice.
  if (out.size() < MaxUpdateSize(cipherPiece.size())) return Failed(StepStatus::kBufferTooSmall);
  if (PieceFailsStrict(strictness_, checker_, cipherPiece)) {
    // A failure ends the item, and further pieces get kNotStarted until the next Start.
    started_ = false;
    return Failed(StepStatus::kNotCanonical);
  }
  const Decoder::Step step = decoder_.UpdateUnchecked(cipherPiece, out.data());
  if (step.unreadableSeed) started_ = false;
  return FromStep(step.written, step.unreadableSeed);
}

StepResult DecodeRunner::TryFinish(std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  if (out.size() < kMaxFinishSize) return Failed(StepStatus::kBufferTooSmall);
  // From here the item is over whatever the outcome, while the two returns above leave the runner
  // as it was.
  started_ = false;
  if (EndFailsStrict(strictness_, checker_)) return Failed(StepStatus::kNotCanonical);
  const Decoder::Step step = decoder_.FinishUnchecked(out.data());
  return FromStep(step.written, step.unreadableSeed);
}

StepResult DecodeRunner::TryItem(std::string_view cipherText, std::span<char> out) noexcept {
  // Needs room for the decoded text only, not for MaxUpdateSize plus kMaxFinishSize as separate
  // steps would. A refusal here leaves an item begun with Start untouched.
  if (out.size() < DecodedLength(cipherText.size())) return Failed(StepStatus::kBufferTooSmall);
  Start();
  // Start resets the decoder and checker, dropping any item fed in pieces; clearing the flag at
  // once keeps later pieces from being added to this whole item.
  started_ = false;
  if (ItemFailsStrict(strictness_, checker_, cipherText)) return Failed(StepStatus::kNotCanonical);
  // The decoder writes what the whole text decodes to and no more, whatever
  // MaxUpdateSize allows for.
  const Decoder::Step step = decoder_.UpdateUnchecked(cipherText, out.data());
  // Returns before the finish, which would otherwise run on an item that has already failed.
  if (step.unreadableSeed) return Failed(StepStatus::kUnreadableSeedPair);
  const Decoder::Step end = decoder_.FinishUnchecked(out.data() + step.written);
  return FromStep(step.written + end.written, end.unreadableSeed);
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

// Restarting the rekeyer also has its encoder make a new seed pair, which is held back until the
// old one has been read.
void RekeyRunner::Start() noexcept {
  rekeyer_.Start();
  checker_.Start();
  started_ = true;
}

StepResult RekeyRunner::TryUpdate(std::string_view cipherPiece, std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  if (out.size() < MaxUpdateSize(cipherPiece.size())) return Failed(StepStatus::kBufferTooSmall);
  if (PieceFailsStrict(strictness_, checker_, cipherPiece)) {
    started_ = false;
    return Failed(StepStatus::kNotCanonical);
  }
  // The count can be 0 for a good piece: the new seed pair goes out only with the first decoded
  // text byte.
  const Decoder::Step step = rekeyer_.RekeyPiece(cipherPiece, out.data());
  if (step.unreadableSeed) started_ = false;
  return FromStep(step.written, step.unreadableSeed);
}

StepResult RekeyRunner::TryFinish(std::span<char> out) noexcept {
  if (!started_) return Failed(StepStatus::kNotStarted);
  if (out.size() < kMaxFinishSize) return Failed(StepStatus::kBufferTooSmall);
  started_ = false;
  if (EndFailsStrict(strictness_, checker_)) return Failed(StepStatus::kNotCanonical);
  // If no text byte has come out so far, the new seed pair is written here, so an item with empty
  // text still yields a cipher text.
  const Decoder::Step step = rekeyer_.RekeyEnd(out.data());
  return FromStep(step.written, step.unreadableSeed);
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
