// What each command does to one item, fed in pieces: a thin shell over the
// core's item runners that shows texts in the tool's forms (bytes, hex, a
// code page) and writes the results into an Output as they come, so an item
// of any length takes constant memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "byte_search.hpp"
#include "codepage.hpp"
#include "hex.hpp"
#include "output.hpp"
#include "varnok/cipher.hpp"
#include "varnok/item_runners.hpp"

namespace varnok::tool {

// The most bytes one Update takes; callers cut longer pieces.
inline constexpr std::size_t kMaxWorkPiece = std::size_t{64} << 10;

// How a text is shown on the tool's side.
enum class TextForm { kBytes, kHex, kCodePage };

// Each work below is used as: Start, any number of Update with pieces of at
// most kMaxWorkPiece bytes, Finish. A throw from Update or Finish fails the
// item: EConvertError (unreadable seed pair), ENotCanonical (--strict),
// ItemError, or std::bad_alloc; the next Start begins afresh. What an item
// writes goes into the Output; the caller brackets it with BeginItem and
// EndItem and writes the separator.

// encode: text in, cipher text out, under a fresh seed per item.
class EncodeWork {
 public:
  // `codepage` is used for TextForm::kCodePage and must then be set.
  EncodeWork(std::string_view key, TextForm form, CodePage* codepage);

  void Start(Output& out) {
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

 private:
  // Texts as hex or in a code page are read into the bytes the cipher sees,
  // which are then encoded.
  void StartReadingText();
  void ReadTextAndEncode(std::string_view piece, Output& out);
  void FinishReadingText(Output& out);
  void EncodeBytes(std::string_view bytes, Output& out) {
    const std::size_t size = EncodeRunner::UpdateSize(bytes.size());
    out.Commit(runner_.Update(bytes, {out.Reserve(size), size}));
  }
  void EncodeLongBytes(std::string_view bytes, Output& out);

  EncodeRunner runner_;
  TextForm form_;
  CodePage* codepage_;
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
    if (form_ == TextForm::kCodePage) codepage_->StartToUtf8();
  }
  void Update(std::string_view piece, Output& out) {
    if (form_ != TextForm::kBytes) {
      ShowText({text_.data(), runner_.Update(piece, text_)}, false, out);
      return;
    }
    const std::size_t most = DecodeRunner::MaxUpdateSize(piece.size());
    out.Commit(runner_.Update(piece, {out.Reserve(most), most}));
  }
  void Finish(Output& out);

 private:
  // Writes decoded `bytes` as hex or in the code page (with `finish`, the
  // last of the text).
  void ShowText(std::string_view bytes, bool finish, Output& out);

  DecodeRunner runner_;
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

  void Start(Output& /*out*/) { runner_.Start(); }
  void Update(std::string_view piece, Output& out) {
    const std::size_t size = RekeyRunner::MaxUpdateSize(piece.size());
    out.Commit(runner_.Update(piece, {out.Reserve(size), size}));
  }
  void Finish(Output& out) {
    constexpr std::size_t kSize = RekeyRunner::kMaxFinishSize;
    out.Commit(runner_.Finish({out.Reserve(kSize), kSize}));
  }

 private:
  RekeyRunner runner_;
};

// check: cipher text in, nothing out; the findings are the result.
class CheckWork {
 public:
  void Start(Output& /*out*/) { runner_.Start(); }
  void Update(std::string_view piece, Output& /*out*/) { runner_.Update(piece); }
  void Finish(Output& /*out*/) { (void)runner_.Finish(); }

  // After Finish: what the item holds.
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return runner_.Findings(); }

 private:
  CheckRunner runner_;
};

}  // namespace varnok::tool
