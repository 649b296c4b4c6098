// What each command does to one item, fed in pieces: the results go into
// an Output as they come, so an item of any length takes constant memory.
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

namespace varnok::tool {

// The most bytes one Update takes; callers cut longer pieces.
inline constexpr std::size_t kMaxWorkPiece = std::size_t{64} << 10;

// How a text is shown on the tool's side.
enum class TextForm { kBytes, kHex, kCodePage };

// Each work below is used as: Start, any number of Update with pieces of at
// most kMaxWorkPiece bytes, Finish. A throw from Update or Finish fails the
// item: EConvertError (unreadable seed pair), ItemError, or std::bad_alloc;
// the next Start begins afresh. What an item writes goes into the Output;
// the caller brackets it with BeginItem and EndItem and writes the
// separator.

// encode: text in, cipher text out, under a fresh seed per item.
class EncodeWork {
 public:
  // `codepage` is used for TextForm::kCodePage and must then be set.
  EncodeWork(std::string_view key, TextForm form, CodePage* codepage);

  void Start(Output& out) {
    encoder_.Start({out.Reserve(Encoder::kSeedPairSize), Encoder::kSeedPairSize});
    out.Commit(Encoder::kSeedPairSize);
    if (form_ != TextForm::kBytes) StartForm();
  }
  void Update(std::string_view piece, Output& out) {
    if (form_ == TextForm::kBytes) {
      const std::size_t size = 2 * piece.size();
      out.Commit(encoder_.Update(piece, {out.Reserve(size), size}));
    } else {
      UpdateForm(piece, out);
    }
  }
  void Finish(Output& out) {
    if (form_ != TextForm::kBytes) FinishForm(out);
  }

 private:
  // The same for texts as hex or in a code page.
  void StartForm();
  void UpdateForm(std::string_view piece, Output& out);
  void FinishForm(Output& out);
  void EncodeBytes(std::string_view bytes, Output& out);

  Encoder encoder_;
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
  DecodeWork(std::string_view key, TextForm form, CodePage* codepage, bool strict,
             bool lineBreaksAllowed);

  void Start(Output& /*out*/) {
    decoder_.Start();
    decoded_ = 0;
    if (strict_ || form_ != TextForm::kBytes) StartMore();
  }
  void Update(std::string_view piece, Output& out) {
    if (strict_ || form_ != TextForm::kBytes) {
      UpdateMore(piece, out);
      return;
    }
    const std::size_t most = Decoder::MaxUpdateSize(piece.size());
    char* const text = out.Reserve(most);
    const std::size_t size = decoder_.Update(piece, {text, most});
    CheckLineBreaks(text, size);
    out.Commit(size);
  }
  void Finish(Output& out) {
    if (strict_ || form_ != TextForm::kBytes) {
      FinishMore(out);
      return;
    }
    char* const text = out.Reserve(Decoder::kMaxFinishSize);
    const std::size_t size = decoder_.Finish({text, Decoder::kMaxFinishSize});
    CheckLineBreaks(text, size);
    out.Commit(size);
  }

 private:
  // The same with --strict, or for texts as hex or in a code page.
  void StartMore();
  void UpdateMore(std::string_view piece, Output& out);
  void FinishMore(Output& out);
  // Decodes `piece` (or, with `finish`, what is left) and writes the text
  // in its form.
  void Decode(std::string_view piece, bool finish, Output& out);
  // Counts the `size` text bytes at `text` as decoded, after failing the
  // item if they hold a line break that the output cannot carry.
  void CheckLineBreaks(const char* text, std::size_t size) {
    if (!lineBreaksAllowed_ && HoldsLineBreak(text, size)) ThrowLineBreak({text, size});
    decoded_ += size;
  }
  [[noreturn]] void ThrowLineBreak(std::string_view text) const;

  Decoder decoder_;
  TextForm form_;
  CodePage* codepage_;
  bool strict_;
  bool lineBreaksAllowed_;
  CanonicalChecker checker_;
  std::uint64_t decoded_ = 0;  // text bytes so far, for positions in messages
  std::string converted_;      // kCodePage: the latest piece as UTF-8
  std::array<char, kMaxWorkPiece / 2 + Decoder::kMaxFinishSize> text_{};
};

// rekey: cipher text in, cipher text under the new key out.
class RekeyWork {
 public:
  RekeyWork(std::string_view oldKey, std::string_view newKey, bool strict);

  void Start(Output& out);
  void Update(std::string_view piece, Output& out);
  void Finish(Output& out);

 private:
  Rekeyer rekeyer_;
  bool strict_;
  CanonicalChecker checker_;
};

// check: cipher text in, nothing out; the findings are the result.
class CheckWork {
 public:
  void Start(Output& out);
  void Update(std::string_view piece, Output& out);
  void Finish(Output& out);

  // After Finish: what the item holds.
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return checker_.Findings(); }

 private:
  CanonicalChecker checker_;
};

}  // namespace varnok::tool
