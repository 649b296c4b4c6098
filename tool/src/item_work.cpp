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

// Where the first CR or LF in `bytes` is, or npos. Two memchr scans: a
// test of every byte against both costs more than the decoding itself.
std::size_t FindLineBreak(std::string_view bytes) noexcept {
  return std::min(bytes.find('\n'), bytes.find('\r'));
}

[[noreturn]] void ThrowLineBreak(std::uint64_t position) {
  throw ItemError("decoded text holds a line break at byte " + std::to_string(position) +
                  "; use --hex or -z to see it");
}

}  // namespace

// --- encode ------------------------------------------------------------------

EncodeWork::EncodeWork(std::string_view key, TextForm form, CodePage* codepage)
    : encoder_(key), form_(form), codepage_(codepage) {}

void EncodeWork::Start(Output& out) {
  encoder_.Start({out.Reserve(Encoder::kSeedPairSize), Encoder::kSeedPairSize});
  out.Commit(Encoder::kSeedPairSize);
  hex_.Start();
  gathered_.clear();
}

void EncodeWork::EncodeBytes(std::string_view bytes, Output& out) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, kMaxWorkPiece);
    const std::size_t size = 2 * piece.size();
    out.Commit(encoder_.Update(piece, {out.Reserve(size), size}));
    bytes.remove_prefix(piece.size());
  }
}

void EncodeWork::Update(std::string_view piece, Output& out) {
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
      gathered_.append(piece);
      return;
  }
}

void EncodeWork::Finish(Output& out) {
  if (form_ == TextForm::kHex) hex_.Finish();
  if (form_ == TextForm::kCodePage) EncodeBytes(codepage_->FromUtf8(gathered_), out);
}

// --- decode ------------------------------------------------------------------

DecodeWork::DecodeWork(std::string_view key, TextForm form, CodePage* codepage, bool strict,
                       bool lineBreaksAllowed)
    : decoder_(key),
      form_(form),
      codepage_(codepage),
      strict_(strict),
      lineBreaksAllowed_(lineBreaksAllowed) {}

void DecodeWork::Start(Output& /*out*/) {
  decoder_.Start();
  checker_.Start();
  decoded_ = 0;
  gathered_.clear();
}

void DecodeWork::Decode(std::string_view piece, bool finish, Output& out) {
  const std::size_t most = finish ? Decoder::kMaxFinishSize : Decoder::MaxUpdateSize(piece.size());
  // Plain bytes are decoded in place; the other forms go through text_.
  char* const into = form_ == TextForm::kBytes ? out.Reserve(most) : text_.data();
  const std::size_t n =
      finish ? decoder_.Finish({into, most}) : decoder_.Update(piece, {into, most});
  const std::string_view bytes(into, n);
  if (form_ != TextForm::kHex && !lineBreaksAllowed_) {
    const std::size_t at = FindLineBreak(bytes);
    if (at != std::string_view::npos) ThrowLineBreak(decoded_ + at + 1);
  }
  decoded_ += n;
  switch (form_) {
    case TextForm::kBytes:
      out.Commit(n);
      return;
    case TextForm::kHex: {
      char* const hex = out.Reserve(2 * n);
      out.Commit(static_cast<std::size_t>(ToHexInto(bytes, hex) - hex));
      return;
    }
    case TextForm::kCodePage:
      gathered_.append(bytes);
      return;
  }
}

void DecodeWork::Update(std::string_view piece, Output& out) {
  if (strict_) {
    checker_.Update(piece);
    // An unreadable seed pair fails with the core's own message.
    if (checker_.Findings().unreadableSeed) (void)decoder_.Update(piece, text_);
    ThrowIfNotCanonical(checker_.Findings(), false);
  }
  Decode(piece, false, out);
}

void DecodeWork::Finish(Output& out) {
  if (strict_) {
    const CanonicalFindings& found = checker_.Finish();
    if (found.unreadableSeed) (void)decoder_.Finish(text_);
    ThrowIfNotCanonical(found, true);
  }
  Decode({}, true, out);
  if (form_ == TextForm::kCodePage) out.Write(codepage_->ToUtf8(gathered_));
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
