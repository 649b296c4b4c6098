// One item of each command (encode, decode, rekey, check), run as every
// front end runs it: the tool, the Python module, the C library and the
// database functions build on these and add nothing to the cipher's rules.
//
// A runner is made once per key and runs any number of items, each begun
// with Start and fed in pieces of any size; it writes into the caller's
// buffers and allocates nothing per item. Each step comes in two forms: one
// that gives its outcome as an StepResult value and never throws (for C and
// the databases), and one that throws (for C++ callers).
//
// decode and rekey take a Strictness. A strict runner accepts canonical
// cipher text only (see CanonicalFindings), and judges an item by its whole
// bytes, however they are cut into pieces: once a piece shows a fault the
// runner writes nothing more for the item, reads the rest only to check it,
// and fails at Finish with the findings of the whole item, which are what
// CheckCanonical gives for it.
//
// A decode runner may also be asked to refuse a decoded text that holds a
// line break (DecodedTextRule). That, too, fails at Finish: what a decoded
// text holds is judged only for an item that is otherwise sound.
//
// One order holds for every item, whatever its pieces: an unreadable seed
// pair first (as soon as it is known), then not canonical (strict), then
// what the decoded text holds.
//
// After a failure the item is over; the next Start begins afresh. One
// runner serves one thread at a time; runners may be copied and moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {

// How a step of an item went.
enum class StepStatus : unsigned char {
  kOk,
  // The seed pair is unreadable (an empty cipher text included): the
  // runner's SeedPair() holds it; SeedPairMessage words it.
  kUnreadableSeedPair,
  // Strict only: the cipher text is not canonical; the runner's Findings()
  // say why, NotCanonicalMessage words it.
  kNotCanonical,
  // The decoded text holds a line break (CR or LF) and the runner was made
  // to refuse one: the runner's LineBreakAt() says where, LineBreakMessage
  // words it.
  kLineBreak,
  // `out` is below the size the step states: nothing was done, the runner
  // is as it was.
  kBufferTooSmall,
  // A piece or a Finish with no item begun: nothing was done.
  kNotStarted,
};

// A step's outcome: its status and, for kOk, the characters it wrote at the
// start of `out`. On a failure what `out` holds is not part of any result;
// only a whole item's kLineBreak (TryItem) sets `written`, to the bytes
// before the first line break, which `out` then holds.
struct StepResult {
  StepStatus status = StepStatus::kOk;
  std::size_t written = 0;
  [[nodiscard]] bool Ok() const noexcept { return status == StepStatus::kOk; }
  friend bool operator==(const StepResult&, const StepResult&) = default;
};

enum class Strictness : bool { kLenient, kStrict };

// What a decoded text may hold.
enum class DecodedTextRule : unsigned char {
  kAny,
  // No CR or LF: for output that separates items by line. The bytes before
  // the first line break are written, none from it on.
  kNoLineBreaks,
};

// The message of a strict item that is not canonical:
// "cipher text is not canonical: " + DescribeFindings(findings).
inline constexpr std::string_view kNotCanonicalHead = "cipher text is not canonical: ";
inline constexpr std::size_t kMaxNotCanonicalMessageSize =
    kNotCanonicalHead.size() + kMaxFindingsTextSize;
// Into out[0..n), returning n; `out` must hold at least
// kMaxNotCanonicalMessageSize characters, else nothing is written and 0 is
// returned. Never throws.
[[nodiscard]] std::size_t NotCanonicalMessageInto(const CanonicalFindings& findings,
                                                  std::span<char> out) noexcept;
// The same as a string. Throws std::bad_alloc.
[[nodiscard]] std::string NotCanonicalMessage(const CanonicalFindings& findings);

// "decoded text holds a line break at byte N", N counted from 1 in the
// decoded text. Throws std::bad_alloc.
[[nodiscard]] std::string LineBreakMessage(std::uint64_t at);

// What the throwing forms throw for kLineBreak. what() is LineBreakMessage.
class ELineBreak : public std::runtime_error {
 public:
  // Throws std::bad_alloc.
  explicit ELineBreak(std::uint64_t at);
  [[nodiscard]] std::uint64_t At() const noexcept { return at_; }

 private:
  std::uint64_t at_;
};

// What the throwing forms of a strict runner throw for cipher text that is
// not canonical. what() is NotCanonicalMessage(Findings()).
class ENotCanonical : public std::runtime_error {
 public:
  // Throws std::bad_alloc.
  explicit ENotCanonical(const CanonicalFindings& findings);
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return findings_; }

 private:
  CanonicalFindings findings_;
};

// The throwing forms below throw, for each status: kUnreadableSeedPair
// EConvertError, kNotCanonical ENotCanonical, kLineBreak ELineBreak,
// kBufferTooSmall
// std::invalid_argument, kNotStarted std::logic_error.

// encode: text in, cipher text out, under a fresh seed per item.
class EncodeRunner {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  explicit EncodeRunner(std::string_view key);

  static constexpr std::size_t kStartSize = Encoder::kSeedPairSize;
  // Characters a piece of n text bytes gives: 2n, saturating at SIZE_MAX.
  [[nodiscard]] static constexpr std::size_t UpdateSize(std::size_t n) noexcept {
    return n > SIZE_MAX / 2 ? SIZE_MAX : 2 * n;
  }

  // Begins an item under a fresh seed and writes its seed pair, kStartSize
  // characters, into `out`.
  [[nodiscard]] StepResult TryStart(std::span<char> out) noexcept;
  // Encodes the next piece into out[0..UpdateSize(text.size())).
  [[nodiscard]] StepResult TryUpdate(std::string_view text, std::span<char> out) noexcept;
  // An encoded item is complete after any piece; nothing to finish.

  std::size_t Start(std::span<char> out);
  std::size_t Update(std::string_view text, std::span<char> out);

 private:
  Encoder encoder_;
  bool started_ = false;
};

// decode: cipher text in, text out.
class DecodeRunner {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  DecodeRunner(std::string_view key, Strictness strictness,
               DecodedTextRule rule = DecodedTextRule::kAny);

  // The least `out` must hold for a piece of n characters, and for Finish.
  [[nodiscard]] static constexpr std::size_t MaxUpdateSize(std::size_t n) noexcept {
    return Decoder::MaxUpdateSize(n);
  }
  static constexpr std::size_t kMaxFinishSize = Decoder::kMaxFinishSize;

  void Start() noexcept;
  // Decodes the next piece into `out`, which must hold MaxUpdateSize of it.
  [[nodiscard]] StepResult TryUpdate(std::string_view cipherPiece, std::span<char> out) noexcept;
  // Ends the item: what is left (at most kMaxFinishSize bytes) into `out`.
  [[nodiscard]] StepResult TryFinish(std::span<char> out) noexcept;
  // A whole item at once, failing as Start, one Update and Finish would,
  // into `out`, which must hold DecodedLength(cipherText.size()) bytes. A
  // strict item is checked before anything is written.
  [[nodiscard]] StepResult TryItem(std::string_view cipherText, std::span<char> out) noexcept;

  std::size_t Update(std::string_view cipherPiece, std::span<char> out);
  std::size_t Finish(std::span<char> out);
  std::size_t Item(std::string_view cipherText, std::span<char> out);

  // After kUnreadableSeedPair: the pair as found, 0 to 2 bytes.
  [[nodiscard]] std::string_view SeedPair() const noexcept { return decoder_.SeedPair(); }
  // Strict: what the item's pieces so far hold (after kNotCanonical, the
  // whole item's). Lenient: nothing is checked, and these stay empty.
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return checker_.Findings(); }
  [[nodiscard]] Strictness GetStrictness() const noexcept { return strictness_; }
  // Where the item's first line break is, counted from 1 in the decoded
  // text, once a step has met it (the item then fails at Finish); 0 when
  // there is none.
  [[nodiscard]] std::uint64_t LineBreakAt() const noexcept { return lineBreakAt_; }

 private:
  // The bytes of a step, cut after a line break the rule refuses.
  std::size_t Admit(const char* text, std::size_t size) noexcept;

  Decoder decoder_;
  CanonicalChecker checker_;
  Strictness strictness_;
  DecodedTextRule rule_;
  bool started_ = false;
  bool holding_ = false;  // the item will fail: nothing more is written
  std::uint64_t decoded_ = 0;
  std::uint64_t lineBreakAt_ = 0;
};

// rekey: cipher text in, the same text under the new key out.
class RekeyRunner {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  RekeyRunner(std::string_view oldKey, std::string_view newKey, Strictness strictness);

  [[nodiscard]] static constexpr std::size_t MaxUpdateSize(std::size_t n) noexcept {
    return Rekeyer::MaxUpdateSize(n);
  }
  static constexpr std::size_t kMaxFinishSize = Rekeyer::kMaxFinishSize;

  // Begins an item and draws its new seed.
  void Start() noexcept;
  // As DecodeRunner's, writing new cipher text. Nothing is written before
  // the old seed pair has been read.
  [[nodiscard]] StepResult TryUpdate(std::string_view cipherPiece, std::span<char> out) noexcept;
  [[nodiscard]] StepResult TryFinish(std::span<char> out) noexcept;
  // A whole item; `out` must hold EncodedLength(DecodedLength(size))
  // characters (RekeyedLength).
  [[nodiscard]] StepResult TryItem(std::string_view cipherText, std::span<char> out) noexcept;

  std::size_t Update(std::string_view cipherPiece, std::span<char> out);
  std::size_t Finish(std::span<char> out);
  std::size_t Item(std::string_view cipherText, std::span<char> out);

  [[nodiscard]] std::string_view SeedPair() const noexcept { return rekeyer_.SeedPair(); }
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return checker_.Findings(); }
  [[nodiscard]] Strictness GetStrictness() const noexcept { return strictness_; }

 private:
  Rekeyer rekeyer_;
  CanonicalChecker checker_;
  Strictness strictness_;
  bool started_ = false;
  bool holding_ = false;  // the item will fail: nothing more is written
};

// The length of the new cipher text of a whole cipher text of n characters
// whose seed pair is readable: 2 + 2 * DecodedLength(n). Never throws; it
// fits whenever n does.
[[nodiscard]] constexpr std::size_t RekeyedLength(std::size_t n) noexcept {
  return 2 + 2 * (n < 3 ? 0 : n == 3 ? 1 : (n - 2) / 2);
}

// check: cipher text in, its findings out; never fails.
class CheckRunner {
 public:
  void Start() noexcept { checker_.Start(); }
  void Update(std::string_view cipherPiece) noexcept { checker_.Update(cipherPiece); }
  // Ends the item; the findings are CheckCanonical's for the whole item.
  const CanonicalFindings& Finish() noexcept { return checker_.Finish(); }
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return checker_.Findings(); }
  // The findings in words, as DescribeFindingsInto gives them; `out` must
  // hold kMaxFindingsTextSize characters, else nothing is written and 0 is
  // returned.
  [[nodiscard]] std::size_t WordsInto(std::span<char> out) const noexcept;
  // The same as a string (DescribeFindings). Throws std::bad_alloc.
  [[nodiscard]] std::string Words() const;

 private:
  CanonicalChecker checker_;
};

}  // namespace varnok
