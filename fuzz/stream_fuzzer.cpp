// Encoder, Decoder, Rekeyer and CanonicalChecker fed in random pieces give
// exactly what the one-shot calls give for the whole input: the same bytes,
// the same error with the same seed pair, the same findings. The findings
// also match a plain count, and their description fits its bound.
//
// Input: [old key length n] [n bytes] [new key length m] [m bytes] [piece
// seed] [payload to the end]. The payload is both the text to encode and the
// cipher text to decode, check and rekey. Every piece is copied to a buffer
// of its own exact size, so a read past a piece is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::fuzz::Fail;

// Piece lengths from a small generator: often tiny or empty, now and then
// long enough for the block kernels.
class Pieces {
 public:
  Pieces(std::string_view whole, std::uint8_t seed)
      : rest_(whole), state_(seed * 2654435761U + 1) {}

  // The next piece in a buffer of its own; false when nothing is left
  // (after at least one, possibly empty, piece).
  bool Next(std::vector<char>& piece) {
    if (rest_.empty() && given_) return false;
    given_ = true;
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const std::size_t pick = state_ % 8;
    std::size_t length = pick < 4 ? pick : (pick < 7 ? state_ % 40 : state_ % 300);
    length = std::min(length, rest_.size());
    piece.assign(rest_.begin(), rest_.begin() + static_cast<std::ptrdiff_t>(length));
    piece.shrink_to_fit();
    rest_.remove_prefix(length);
    return true;
  }

 private:
  std::string_view rest_;
  std::uint32_t state_;
  bool given_ = false;
};

std::string_view View(const std::vector<char>& v) { return {v.data(), v.size()}; }

// A decode's outcome: the text, or the error's seed pair and message.
struct Outcome {
  bool failed = false;
  std::string value;
  std::string message;
  bool operator==(const Outcome&) const = default;
};

template <typename Body>
Outcome Catch(Body body) {
  try {
    return {false, body(), {}};
  } catch (const varnok::EConvertError& e) {
    return {true, std::string(e.SeedPair()), e.what()};
  } catch (const std::bad_alloc&) {
    Fail("out of memory on a small input");
  } catch (...) {
    Fail("an error other than EConvertError");
  }
}

std::uint8_t SeedOf(std::string_view cipher) {
  const int seed = varnok::reference::PairAt(cipher, 0);
  if (cipher.size() < 2 || seed < 0) Fail("the new cipher text has no seed pair");
  return static_cast<std::uint8_t>(seed);
}

void CheckDecoder(std::string_view cipher, std::string_view key, std::uint8_t seed) {
  const Outcome want = Catch([&] { return varnok::DecodeText(cipher, key); });
  varnok::Decoder decoder(key);
  decoder.Start();
  Pieces pieces(cipher, seed);
  std::vector<char> piece;
  const Outcome got = Catch([&] {
    std::string text;
    while (pieces.Next(piece)) {
      std::vector<char> out(varnok::Decoder::MaxUpdateSize(piece.size()));
      text.append(out.data(), decoder.Update(View(piece), out));
    }
    std::vector<char> out(varnok::Decoder::kMaxFinishSize);
    text.append(out.data(), decoder.Finish(out));
    return text;
  });
  if (got != want) Fail("Decoder in pieces differs from DecodeText");
}

void CheckEncoder(std::string_view text, std::string_view key, std::uint8_t seed) {
  varnok::Encoder encoder(key);
  std::string cipher(varnok::Encoder::kSeedPairSize, '\0');
  encoder.Start(cipher);
  Pieces pieces(text, seed);
  std::vector<char> piece;
  while (pieces.Next(piece)) {
    std::vector<char> out(2 * piece.size());
    if (encoder.Update(View(piece), out) != out.size()) Fail("Encoder wrote the wrong count");
    cipher.append(out.data(), out.size());
  }
  if (cipher != varnok::reference::Encode(text, key, SeedOf(cipher))) {
    Fail("Encoder in pieces differs from the reference encoder");
  }
}

void CheckRekey(std::string_view cipher, std::string_view oldKey, std::string_view newKey,
                std::uint8_t seed) {
  const Outcome decoded = Catch([&] { return varnok::DecodeText(cipher, oldKey); });
  // Both ways of rekeying; each result under its own fresh seed.
  const Outcome once = Catch([&] { return varnok::RekeyText(cipher, oldKey, newKey); });
  varnok::Rekeyer rekeyer(oldKey, newKey);
  rekeyer.Start();
  Pieces pieces(cipher, seed);
  std::vector<char> piece;
  std::string written;
  const Outcome streamed = Catch([&] {
    while (pieces.Next(piece)) {
      std::vector<char> out(varnok::Rekeyer::MaxUpdateSize(piece.size()));
      written.append(out.data(), rekeyer.Update(View(piece), out));
    }
    std::vector<char> out(varnok::Rekeyer::kMaxFinishSize);
    written.append(out.data(), rekeyer.Finish(out));
    return written;
  });
  for (const Outcome* got : {&once, &streamed}) {
    if (got->failed != decoded.failed) Fail("rekey and decode disagree on failing");
    if (decoded.failed) {
      if (*got != decoded) Fail("rekey failed differently from decode");
      continue;
    }
    if (got->value != varnok::reference::Encode(decoded.value, newKey, SeedOf(got->value))) {
      Fail("rekey is not the decoded text encoded with the new key");
    }
  }
  if (streamed.failed && !written.empty()) Fail("Rekeyer wrote before a failing seed pair");
}

void CheckCanonical(std::string_view cipher, std::uint8_t seed) {
  const varnok::CanonicalFindings whole = varnok::CheckCanonical(cipher);
  varnok::CanonicalChecker checker;
  Pieces pieces(cipher, seed);
  std::vector<char> piece;
  while (pieces.Next(piece)) checker.Update(View(piece));
  if (checker.Finish() != whole) Fail("CanonicalChecker in pieces differs from CheckCanonical");

  const varnok::reference::Canonical want = varnok::reference::Check(cipher);
  const bool same = whole.length == want.length && whole.unreadableSeed == want.unreadableSeed &&
                    whole.lowercase == want.lowercase && whole.notHexPairs == want.notHexPairs &&
                    whole.firstNotHexPairAt == want.firstNotHexPairAt &&
                    whole.zeroBytes == want.zeroBytes &&
                    whole.firstZeroByteAt == want.firstZeroByteAt;
  if (!same) Fail("CheckCanonical differs from the plain count");
  const bool canonical = whole.Canonical();
  const std::string text = varnok::DescribeFindings(whole);
  if (text.empty() || text.size() > varnok::kMaxFindingsTextSize) Fail("bad description length");
  if ((text == "canonical") != canonical) Fail("description and Canonical() disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* chars = reinterpret_cast<const char*>(data);
  std::string_view in(chars, size);
  const auto take = [&in] {
    if (in.empty()) return std::string_view();
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(in[0]), in.size() - 1);
    const std::string_view part = in.substr(1, n);
    in.remove_prefix(1 + n);
    return part;
  };
  const std::string_view oldKey = take();
  const std::string_view newKey = take();
  std::uint8_t seed = 0;
  if (!in.empty()) {
    seed = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
  }
  CheckDecoder(in, oldKey, seed);
  CheckEncoder(in, oldKey, seed);
  CheckRekey(in, oldKey, newKey, seed);
  CheckCanonical(in, seed);
  return 0;
}
