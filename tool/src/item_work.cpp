/*
 * Turns texts between the tool's forms and the bytes the item runners work on. On the way in, hex
 * or code page pieces become bytes first and then go through EncodeBytes to the runner; on the way
 * out, the runner's bytes pass through ShowText before they reach the Output. Conversion runs
 * piece by piece, so the hex reader and the code page object must be started for each item before
 * its first piece and finished after its last.
 */
#include "item_work.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "hex.hpp"
#include "varnok/item_runners.hpp"

namespace varnok::tool {
namespace {

constexpr Strictness StrictnessOf(bool strict) {
  return strict ? Strictness::kStrict : Strictness::kLenient;
}

}  // namespace

std::string ZeroByteMessage(std::uint64_t at) {
  return "text holds byte 0 at byte " + std::to_string(at) + "; it will decode as 255";
}

// --- encode ------------------------------------------------------------------

EncodeWork::EncodeWork(std::string_view key, TextForm form, CodePage* codepage, bool strict)
    : runner_(key), form_(form), codepage_(codepage), strict_(strict) {}

void EncodeWork::StartReadingText() {
  hex_.Start();
  // codepage_ may be null for the other forms, so it is touched only under kCodePage.
  if (form_ == TextForm::kCodePage) codepage_->StartFromUtf8();
}

// Keeps each call to the runner within kMaxWorkPiece, whatever length a conversion yields: 150,000
// bytes go as 65,536, 65,536 and 18,928. Empty input makes no call.
void EncodeWork::EncodeLongBytes(std::string_view bytes, Output& out) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kMaxWorkPiece);
    EncodeBytes(piece, out);
    bytes.remove_prefix(piece.size());
  }
}

void EncodeWork::ReadTextAndEncode(std::string_view piece, Output& out) {
  switch (form_) {
    case TextForm::kBytes:
      EncodeLongBytes(piece, out);
      return;
    case TextForm::kHex: {
      // Two digits make a byte, so half the piece is enough, with one byte to spare for a pair
      // split between pieces: 65,536 / 2 + 1 = 32,769. This relies on callers keeping to
      // kMaxWorkPiece.
      std::array<char, kMaxWorkPiece / 2 + 1> bytes;  // NOLINT(*-member-init): written first
      EncodeBytes({bytes.data(), hex_.Update(piece, bytes.data())}, out);
      return;
    }
    case TextForm::kCodePage:
      converted_.clear();
      codepage_->FromUtf8Piece(piece, converted_);
      EncodeLongBytes(converted_, out);
      return;
  }
}

void EncodeWork::FinishReadingText(Output& out) {
  if (form_ == TextForm::kHex) hex_.Finish();
  if (form_ == TextForm::kCodePage) {
    // The code page may still hand over bytes at the end of the text; they are encoded like one
    // more piece.
    converted_.clear();
    codepage_->FinishFromUtf8(converted_);
    EncodeLongBytes(converted_, out);
  }
}

// --- decode ------------------------------------------------------------------

DecodeWork::DecodeWork(std::string_view key, TextForm form, CodePage* codepage, bool strict,
                       bool lineBreaksAllowed)
    : runner_(key, StrictnessOf(strict),
              form == TextForm::kHex || lineBreaksAllowed ? DecodedTextRule::kAny
                                                          : DecodedTextRule::kNoLineBreaks),
      lenient_(!strict),
      form_(form),
      codepage_(codepage),
      strict_(strict) {}

void DecodeWork::Finish(Output& out) {
  std::size_t size = 0;
  // Plain bytes are decoded straight into the Output's reserved room and count only once
  // committed, so a throw before that adds nothing. The other forms still need converting and go
  // through text_.
  char* const text =
      form_ == TextForm::kBytes ? out.Reserve(DecodeRunner::kMaxFinishSize) : text_.data();
  try {
    size = runner_.Finish({text, DecodeRunner::kMaxFinishSize});
  } catch (const ELineBreak& e) {
    // Whichever comes first is the item's error: bytes the page cannot
    // read before the break (a character the break cuts short included),
    // or the break.
    if (deferred_) throw ItemError(*deferred_);
    // The newline stands in for the break: a character still waiting for its remaining bytes makes
    // this throw the page's own ItemError, which then leaves in place of the LineBreakError below.
    // What it converts is discarded.
    if (form_ == TextForm::kCodePage) {
      converted_.clear();
      codepage_->ToUtf8Piece("\n", converted_);
    }
    throw LineBreakError(std::string(e.what()) + "; use --hex or -z to see it");
  }
  if (deferred_) throw ItemError(*deferred_);
  if (form_ == TextForm::kBytes) {
    out.Commit(size);
  } else {
    ShowText({text, size}, true, out);
  }
}

void DecodeWork::ShowText(std::string_view bytes, bool finish, Output& out) {
  switch (form_) {
    case TextForm::kBytes:
      out.Write(bytes);
      return;
    case TextForm::kHex: {
      // Each byte shows as two digits; ToHexInto returns the end of what it wrote, which gives the
      // size to commit.
      char* const hex = out.Reserve(2 * bytes.size());
      out.Commit(static_cast<std::size_t>(ToHexInto(bytes, hex) - hex));
      return;
    }
    case TextForm::kCodePage:
      // Once an error is held, later pieces are not converted, so the first message is the one
      // kept.
      if (deferred_) return;
      converted_.clear();
      try {
        codepage_->ToUtf8Piece(bytes, converted_);
        if (finish) codepage_->FinishToUtf8(converted_);
      } catch (const ItemError& e) {
        if (!strict_) throw;
        deferred_ = e.what();
        return;
      }
      out.Write(converted_);
      return;
  }
}

// --- rekey -------------------------------------------------------------------

RekeyWork::RekeyWork(std::string_view oldKey, std::string_view newKey, bool strict)
    : runner_(oldKey, newKey, StrictnessOf(strict)), lenient_(!strict) {}

}  // namespace varnok::tool
