#include "item_work.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "hex.hpp"
#include "varnok/cipher.hpp"

namespace varnok::tool {
namespace {

// --strict: fails the item on what the checker has found so far. An odd
// length is only known once the item is `complete`.
void ThrowIfNotCanonical(const CanonicalFindings& found, bool complete) {
  const bool bad = found.unreadableSeed || found.lowercase || found.notHexPairs != 0 ||
                   found.zeroBytes != 0 || (complete && found.OddLength());
  if (bad) throw ItemError("cipher text is not canonical: " + DescribeFindings(found));
}

}  // namespace

// --- encode ------------------------------------------------------------------

EncodeWork::EncodeWork(std::string_view key, TextForm form, CodePage* codepage)
    : encoder_(key), form_(form), codepage_(codepage) {}

void EncodeWork::StartForm() {
  hex_.Start();
  if (form_ == TextForm::kCodePage) codepage_->StartFromUtf8();
}

void EncodeWork::EncodeBytes(std::string_view bytes, Output& out) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kMaxWorkPiece);
    const std::size_t size = 2 * piece.size();
    out.Commit(encoder_.Update(piece, {out.Reserve(size), size}));
    bytes.remove_prefix(piece.size());
  }
}

void EncodeWork::UpdateForm(std::string_view piece, Output& out) {
  switch (form_) {
    case TextForm::kBytes:
      EncodeBytes(piece, out);
      return;
    case TextForm::kHex: {
      std::array<char, kMaxWorkPiece / 2 + 1> bytes;  // NOLINT(*-member-init): written first
      EncodeBytes({bytes.data(), hex_.Update(piece, bytes.data())}, out);
      return;
    }
    case TextForm::kCodePage:
      converted_.clear();
      codepage_->FromUtf8Piece(piece, converted_);
      EncodeBytes(converted_, out);
      return;
  }
}

void EncodeWork::FinishForm(Output& out) {
  if (form_ == TextForm::kHex) hex_.Finish();
  if (form_ == TextForm::kCodePage) {
    converted_.clear();
    codepage_->FinishFromUtf8(converted_);
    EncodeBytes(converted_, out);
  }
}

// --- decode ------------------------------------------------------------------

DecodeWork::DecodeWork(std::string_view key, TextForm form, CodePage* codepage, bool strict,
                       bool lineBreaksAllowed)
    : decoder_(key),
      form_(form),
      codepage_(codepage),
      strict_(strict),
      lineBreaksAllowed_(lineBreaksAllowed) {}

void DecodeWork::ThrowLineBreak(std::string_view text) const {
  // Two searches, since only a failing item gets here.
  const std::size_t at = std::min(text.find('\n'), text.find('\r'));
  throw ItemError("decoded text holds a line break at byte " + std::to_string(decoded_ + at + 1) +
                  "; use --hex or -z to see it");
}

void DecodeWork::StartMore() {
  checker_.Start();
  if (form_ == TextForm::kCodePage) codepage_->StartToUtf8();
}

void DecodeWork::Decode(std::string_view piece, bool finish, Output& out) {
  const std::size_t most = finish ? Decoder::kMaxFinishSize : Decoder::MaxUpdateSize(piece.size());
  // Plain bytes are decoded in place; the other forms go through text_.
  char* const into = form_ == TextForm::kBytes ? out.Reserve(most) : text_.data();
  const std::size_t n =
      finish ? decoder_.Finish({into, most}) : decoder_.Update(piece, {into, most});
  const std::string_view bytes(into, n);
  switch (form_) {
    case TextForm::kBytes:
      CheckLineBreaks(into, n);
      out.Commit(n);
      return;
    case TextForm::kHex: {
      decoded_ += n;
      char* const hex = out.Reserve(2 * n);
      out.Commit(static_cast<std::size_t>(ToHexInto(bytes, hex) - hex));
      return;
    }
    case TextForm::kCodePage:
      converted_.clear();
      if (!lineBreaksAllowed_ && HoldsLineBreak(into, n)) {
        // Whichever comes first is the item's error, however it was cut:
        // bytes the page cannot read before the line break, or the break.
        const std::size_t at = std::min(bytes.find('\n'), bytes.find('\r'));
        codepage_->ToUtf8Piece(bytes.substr(0, at + 1), converted_);
        ThrowLineBreak(bytes);
      }
      decoded_ += n;
      codepage_->ToUtf8Piece(bytes, converted_);
      if (finish) codepage_->FinishToUtf8(converted_);
      out.Write(converted_);
      return;
  }
}

void DecodeWork::UpdateMore(std::string_view piece, Output& out) {
  if (strict_) {
    checker_.Update(piece);
    // An unreadable seed pair fails with the core's own message.
    if (checker_.Findings().unreadableSeed) (void)decoder_.Update(piece, text_);
    ThrowIfNotCanonical(checker_.Findings(), false);
  }
  Decode(piece, false, out);
}

void DecodeWork::FinishMore(Output& out) {
  if (strict_) {
    const CanonicalFindings& found = checker_.Finish();
    if (found.unreadableSeed) (void)decoder_.Finish(text_);
    ThrowIfNotCanonical(found, true);
  }
  Decode({}, true, out);
}

// --- rekey -------------------------------------------------------------------

RekeyWork::RekeyWork(std::string_view oldKey, std::string_view newKey, bool strict)
    : rekeyer_(oldKey, newKey), strict_(strict) {}

void RekeyWork::Start(Output& /*out*/) {
  rekeyer_.Start();
  checker_.Start();
}

void RekeyWork::Update(std::string_view piece, Output& out) {
  const std::size_t size = Rekeyer::MaxUpdateSize(piece.size());
  if (strict_) {
    checker_.Update(piece);
    if (checker_.Findings().unreadableSeed) {
      (void)rekeyer_.Update(piece, {out.Reserve(size), size});
    }
    ThrowIfNotCanonical(checker_.Findings(), false);
  }
  out.Commit(rekeyer_.Update(piece, {out.Reserve(size), size}));
}

void RekeyWork::Finish(Output& out) {
  constexpr std::size_t kSize = Rekeyer::kMaxFinishSize;
  if (strict_) {
    const CanonicalFindings& found = checker_.Finish();
    if (found.unreadableSeed) (void)rekeyer_.Finish({out.Reserve(kSize), kSize});
    ThrowIfNotCanonical(found, true);
  }
  out.Commit(rekeyer_.Finish({out.Reserve(kSize), kSize}));
}

// --- check -------------------------------------------------------------------

void CheckWork::Start(Output& /*out*/) { checker_.Start(); }

void CheckWork::Update(std::string_view piece, Output& /*out*/) { checker_.Update(piece); }

void CheckWork::Finish(Output& /*out*/) { (void)checker_.Finish(); }

}  // namespace varnok::tool
