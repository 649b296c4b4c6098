// What each command does to one item, fed in pieces: a thin shell over the
// core's item runners that shows texts in the tool's forms (bytes, hex, a
// code page) and writes the results into an Output as they come, so an item
// of any length takes constant memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "byte_search.hpp"
#include "codepage.hpp"
#include "errors.hpp"
#include "hex.hpp"
#include "output.hpp"
#include "varnok/cipher.hpp"
#include "varnok/item_runners.hpp"

namespace varnok::tool {

// The most bytes one Update takes; callers cut longer pieces.
inline constexpr std::size_t kMaxWorkPiece = std::size_t{64} << 10;

// How a text is shown on the tool's side.
enum class TextForm { kBytes, kHex, kCodePage };

// A decoded text holds a line break that the output cannot carry: the item
// fails, and a run where most first items do so hints at a wrong key.
class LineBreakError : public ItemError {
 public:
  using ItemError::ItemError;
};

// The warning (or, under --strict, the error) for a text that holds byte 0
// at byte `at` (from 1): the format cannot hold it.
[[nodiscard]] std::string ZeroByteMessage(std::uint64_t at);

// Each work below is used as: Start, any number of Update with pieces of at
// most kMaxWorkPiece bytes, Finish. A throw from Update or Finish fails the
// item: EConvertError (unreadable seed pair), ENotCanonical (--strict),
// ItemError, or std::bad_alloc; the next Start begins afresh. What an item
// writes goes into the Output; the caller brackets it with BeginItem and
// EndItem and writes the separator. After a Finish that did not throw,
// Repaired() says what a lenient read repaired (null when nothing was), and
// ZeroByteAt() where a text to encode first held byte 0 (0: nowhere).

// encode: text in, cipher text out, under a fresh seed per item.
class EncodeWork {
 public:
  // `codepage` is used for TextForm::kCodePage and must then be set.
  // `strict`: a text that holds byte 0 fails.
  EncodeWork(std::string_view key, TextForm form, CodePage* codepage, bool strict = false);

  void Start(Output& out) {
    encoded_ = 0;
    zeroAt_ = 0;
    constexpr std::size_t kSize = EncodeRunner::kStartSize;
    out.Commit(runner_.Start({out.Reserve(kSize), kSize}));
    if (form_ != TextForm::kBytes) StartReadingText();
  }
  void Update(std::string_view piece, Output& out) {
    if (form_ == TextForm::kBytes) {
      EncodeBytes(piece, out);
    } else {
      ReadTextAndEncode(piece, out);
    }
  }
  void Finish(Output& out) {
    if (form_ != TextForm::kBytes) FinishReadingText(out);
  }

  [[nodiscard]] const CanonicalFindings* Repaired() const noexcept { return nullptr; }
  [[nodiscard]] std::uint64_t ZeroByteAt() const noexcept { return zeroAt_; }

 private:
  // Texts as hex or in a code page are read into the bytes the cipher sees,
  // which are then encoded.
  void StartReadingText();
  void ReadTextAndEncode(std::string_view piece, Output& out);
  void FinishReadingText(Output& out);
  void EncodeBytes(std::string_view bytes, Output& out) {
    if (zeroAt_ == 0) NoteZeroByte(bytes);
    encoded_ += bytes.size();
    const std::size_t size = EncodeRunner::UpdateSize(bytes.size());
    out.Commit(runner_.Update(bytes, {out.Reserve(size), size}));
  }
  void EncodeLongBytes(std::string_view bytes, Output& out);
  void NoteZeroByte(std::string_view bytes) {
    if (const void* zero = std::memchr(bytes.data(), 0, bytes.size())) {
      zeroAt_ =
          encoded_ + static_cast<std::uint64_t>(static_cast<const char*>(zero) - bytes.data()) + 1;
      if (strict_) throw ItemError(ZeroByteMessage(zeroAt_));
    }
  }

  EncodeRunner runner_;
  TextForm form_;
  CodePage* codepage_;
  bool strict_;
  std::uint64_t encoded_ = 0;  // text bytes so far
  std::uint64_t zeroAt_ = 0;
  HexReader hex_;
  std::string converted_;  // kCodePage: the latest piece in the code page
};

// decode: cipher text in, text out; with `strict`, only canonical cipher text.
class DecodeWork {
 public:
  // `lineBreaksAllowed`: whether a text may hold CR or LF as it is (items
  // are NUL-separated); otherwise such a text fails unless shown as hex.
  // An item fails for the first of: an unreadable seed pair, cipher text
  // that is not canonical (`strict`), then what its text holds (a line
  // break, bytes the code page cannot read), whatever its pieces.
  DecodeWork(std::string_view key, TextForm form, CodePage* codepage, bool strict,
             bool lineBreaksAllowed);

  void Start(Output& /*out*/) {
    runner_.Start();
    deferred_.reset();
    if (lenient_) checker_.Start();
    if (form_ == TextForm::kCodePage) codepage_->StartToUtf8();
  }
  void Update(std::string_view piece, Output& out) {
    if (lenient_) checker_.Update(piece);
    if (form_ != TextForm::kBytes) {
      ShowText({text_.data(), runner_.Update(piece, text_)}, false, out);
      return;
    }
    const std::size_t most = DecodeRunner::MaxUpdateSize(piece.size());
    out.Commit(runner_.Update(piece, {out.Reserve(most), most}));
  }
  void Finish(Output& out);

  [[nodiscard]] const CanonicalFindings* Repaired() const noexcept {
    return lenient_ && !checker_.Findings().Canonical() ? &checker_.Findings() : nullptr;
  }
  [[nodiscard]] std::uint64_t ZeroByteAt() const noexcept { return 0; }

 private:
  // Writes decoded `bytes` as hex or in the code page (with `finish`, the
  // last of the text).
  void ShowText(std::string_view bytes, bool finish, Output& out);

  DecodeRunner runner_;
  // A lenient read is checked beside it, so that what it repairs is told; a
  // strict runner checks on its own.
  CheckRunner checker_;
  bool lenient_;
  TextForm form_;
  CodePage* codepage_;
  bool strict_;
  // Strict: the code page's error, held until the core has judged the
  // whole item, which comes first.
  std::optional<std::string> deferred_;
  std::string converted_;  // kCodePage: the latest piece as UTF-8
  std::array<char, DecodeRunner::MaxUpdateSize(kMaxWorkPiece)> text_{};
};

// rekey: cipher text in, cipher text under the new key out.
class RekeyWork {
 public:
  RekeyWork(std::string_view oldKey, std::string_view newKey, bool strict);

  void Start(Output& /*out*/) {
    runner_.Start();
    if (lenient_) checker_.Start();
  }
  void Update(std::string_view piece, Output& out) {
    if (lenient_) checker_.Update(piece);
    const std::size_t size = RekeyRunner::MaxUpdateSize(piece.size());
    out.Commit(runner_.Update(piece, {out.Reserve(size), size}));
  }
  void Finish(Output& out) {
    constexpr std::size_t kSize = RekeyRunner::kMaxFinishSize;
    out.Commit(runner_.Finish({out.Reserve(kSize), kSize}));
  }

  [[nodiscard]] const CanonicalFindings* Repaired() const noexcept {
    return lenient_ && !checker_.Findings().Canonical() ? &checker_.Findings() : nullptr;
  }
  [[nodiscard]] std::uint64_t ZeroByteAt() const noexcept { return 0; }

 private:
  RekeyRunner runner_;
  CheckRunner checker_;  // lenient only, as for decode
  bool lenient_;
};

// check: cipher text in, nothing out; the findings are the result.
class CheckWork {
 public:
  void Start(Output& /*out*/) { runner_.Start(); }
  void Update(std::string_view piece, Output& /*out*/) { runner_.Update(piece); }
  void Finish(Output& /*out*/) { (void)runner_.Finish(); }
  [[nodiscard]] const CanonicalFindings* Repaired() const noexcept { return nullptr; }
  [[nodiscard]] std::uint64_t ZeroByteAt() const noexcept { return 0; }

  // After Finish: what the item holds.
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return runner_.Findings(); }

 private:
  CheckRunner runner_;
};

// A work under --null-as: an item equal to the string is missing and passes
// through unchanged (Missing()); a result equal to it fails the item, as it
// would read as missing. An item is held back until it is longer than the
// string, so it takes the same memory as the work alone.
template <typename Work>
class NullAsWork {
 public:
  // No `nullAs`: the work as it is.
  NullAsWork(Work work, std::optional<std::string_view> nullAs)
      : work_(std::move(work)), nullAs_(nullAs) {}

  void Start(Output& out) {
    missing_ = false;
    seen_ = 0;
    held_.clear();
    started_ = !nullAs_;
    if (started_) work_.Start(out);
  }
  void Update(std::string_view piece, Output& out) {
    seen_ += piece.size();
    if (!started_) {
      if (held_.size() + piece.size() <= nullAs_->size()) {
        held_ += piece;
        return;
      }
      Begin(out);
    }
    work_.Update(piece, out);
  }
  void Finish(Output& out) {
    if (!started_) {
      if (held_ == *nullAs_) {
        missing_ = true;
        if constexpr (!std::is_same_v<Work, CheckWork>) out.Write(held_);
        return;
      }
      Begin(out);
    }
    work_.Finish(out);
    // Only a short item can give a result as short as the string.
    if (nullAs_ && seen_ <= 2 * nullAs_->size() + 3 && out.ItemIs(*nullAs_)) {
      throw ItemError("the result equals the --null-as string, which marks a missing item");
    }
  }

  // After Finish: the item equals the --null-as string.
  [[nodiscard]] bool Missing() const noexcept { return missing_; }
  [[nodiscard]] const CanonicalFindings* Repaired() const noexcept {
    return missing_ ? nullptr : work_.Repaired();
  }
  [[nodiscard]] std::uint64_t ZeroByteAt() const noexcept {
    return missing_ ? 0 : work_.ZeroByteAt();
  }
  [[nodiscard]] const CanonicalFindings& Findings()
      const noexcept requires std::is_same_v<Work, CheckWork> {
    return work_.Findings();
  }

 private:
  void Begin(Output& out) {
    started_ = true;
    work_.Start(out);
    if (!held_.empty()) work_.Update(held_, out);
  }

  Work work_;
  std::optional<std::string_view> nullAs_;
  std::string held_;
  std::uint64_t seen_ = 0;
  bool started_ = false;
  bool missing_ = false;
};

}  // namespace varnok::tool
