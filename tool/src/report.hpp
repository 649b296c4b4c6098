// What the tool says on standard error, the same from the one-thread run and
// from the threads of -T N.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output.hpp"
#include "varnok/cipher.hpp"

namespace varnok::tool {

// Added to an item's message when part of its result was already written.
inline constexpr std::string_view kPartWritten = "; only the first part of its result was written";

// "varnok: MESSAGE" and a line end on `fd`, in one write, so that messages
// from parallel runs don't mix. Never fails: with nowhere left to complain
// to, or no memory for the line, nothing is said.
void Report(int fd, std::string_view message) noexcept;

// Item messages shown at most; the rest are counted.
inline constexpr std::uint64_t kMaxItemMessages = 100;
// The first items, by which a run's cause is guessed.
inline constexpr std::uint64_t kFirstItems = 10;
// Repaired items named in the summary.
inline constexpr std::size_t kNamedRepairs = 10;

// Why an item failed, as far as the hints at the end care.
enum class FailureKind { kOther, kUnreadableSeedPair, kLineBreak };

// How long a reader that is still there may take to empty the pipe before
// it is taken to be reading on (and no longer waited for).
inline constexpr int kReaderWaitMs = 1000;

// What the items of a run came to, told on standard error: one message per
// failed, repaired or warned item, in input order (the caller's), the first
// kMaxItemMessages of them, and at the end what was not shown, a summary of
// the repairs and a hint at the cause when the first items went wrong.
//
// An item counts only once its reader had every result before it: before a
// message (and before the first failure, which decides the exit status) the
// results so far go out (`flushEarlier`) and are waited for; a reader that
// has gone away by then, leaving some unread, throws BrokenPipe, and the
// item is not told. A reader still there but slow (or one that reads
// standard error first) is waited for once, kReaderWaitMs at most.
class ItemReport {
 public:
  // `place`: "line", "item" or "argument"; `cipherIn`: the items are
  // cipher text (decode, rekey); `quiet`: no repairs or warnings.
  ItemReport(int err, int out, std::string_view place, bool cipherIn, bool quiet);

  template <typename FlushEarlier>
  void Failed(std::uint64_t item, FailureKind kind, const std::string& message,
              FlushEarlier&& flushEarlier) {
    const bool show = shown_ < kMaxItemMessages;
    if (show || failures_ == 0) {
      flushEarlier();
      WaitForReader();
    }
    ++failures_;
    if (item <= kFirstItems) {
      ++firstFailures_;
      if (kind == FailureKind::kLineBreak) ++firstLineBreaks_;
    }
    Tell(show, item, message);
  }

  // A lenient read repaired the item; `hint`, when given, follows the
  // findings in parentheses. Whether the item's message was shown.
  template <typename FlushEarlier>
  bool Repaired(std::uint64_t item, const CanonicalFindings& found, FlushEarlier&& flushEarlier,
                std::string_view hint = {}) {
    if (item <= kFirstItems) ++firstRepairs_;
    if (quiet_) return false;
    const bool show = shown_ < kMaxItemMessages;
    if (show) {
      flushEarlier();
      WaitForReader();
    }
    ++repairs_;
    if (named_.size() < kNamedRepairs) named_.push_back(item);
    if (!show) {
      ++hidden_;
      return false;
    }
    std::string message = "read leniently: " + DescribeFindings(found);
    if (!hint.empty()) {
      message += " (";
      message += hint;
      message += ')';
    }
    Tell(true, item, message);
    return true;
  }

  // A warning about an item that did not fail; one per item.
  template <typename FlushEarlier>
  void Warned(std::uint64_t item, const std::string& message, FlushEarlier&& flushEarlier) {
    if (quiet_ || item == warned_) return;
    warned_ = item;
    const bool show = shown_ < kMaxItemMessages;
    if (show) {
      flushEarlier();
      WaitForReader();
    }
    Tell(show, item, message);
  }

  [[nodiscard]] bool AnyFailed() const noexcept { return failures_ != 0; }
  [[nodiscard]] std::string_view Place() const noexcept { return place_; }

  // At the end of the run, or when the reader has gone: `items` were
  // done. Never fails.
  void End(std::uint64_t items) noexcept;

 private:
  void Tell(bool show, std::uint64_t item, const std::string& message);
  // Waits until the reader of the output has taken what it was given.
  // Throws BrokenPipe when it has gone instead.
  void WaitForReader();

  int err_;
  int out_;
  std::string_view place_;
  bool cipherIn_;
  bool quiet_;
  bool waitForReader_ = true;
  std::uint64_t shown_ = 0;
  std::uint64_t hidden_ = 0;
  std::uint64_t failures_ = 0;
  std::uint64_t firstFailures_ = 0;    // among the first kFirstItems
  std::uint64_t firstLineBreaks_ = 0;  // the same, for a decoded line break
  std::uint64_t firstRepairs_ = 0;     // and the first items read leniently
  std::uint64_t repairs_ = 0;
  std::uint64_t warned_ = 0;  // the last item warned about
  std::vector<std::uint64_t> named_;
};

// check's summary: "checked N items: C canonical, D not canonical", and
// ", M missing" for the items equal to the --null-as string.
[[nodiscard]] std::string CheckSummary(std::uint64_t items, std::uint64_t notCanonical,
                                       std::uint64_t missing = 0);

}  // namespace varnok::tool
