// The canonical-form checker and the one wording of its findings.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "format.hpp"
#include "varnok/cipher.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace varnok {
namespace {

// Checks cipher text for canonical form and words what it finds. Update takes the text in pieces
// of any size, skips runs of uppercase digits blockwise and classes the remaining characters
// through a table. The counts, the seed characters and the state of a half-read pair are kept
// between calls, so a pair may be split across pieces. Finish comes after the last piece, because
// it settles a seed pair that never became complete. IsCanonical needs only a yes or no and keeps
// no findings.
enum CharClass : std::uint8_t {
  kUpperDigit = 1,  // 0-9, A-F: what canonical cipher text is made of
  kLowerDigit = 2,  // a-f
  kZero = 4,
};

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = kUpperDigit;
  for (int c = 'A'; c <= 'F'; ++c) table[c] = kUpperDigit;
  for (int c = 'a'; c <= 'f'; ++c) table[c] = kLowerDigit;
  table[0] = kZero;
  return table;
}();

constexpr std::uint8_t kDigit = kUpperDigit | kLowerDigit;

// How many characters from the start of `s` are uppercase hexadecimal digits,
// counted in whole blocks of 16; the rest is left to the caller.
std::size_t CanonicalRun(std::string_view s) noexcept {
  std::size_t done = 0;
#ifdef __SSE2__
  for (; s.size() - done >= 16; done += 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + done));
    const __m128i digit = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i letter = _mm_sub_epi8(c, _mm_set1_epi8('A'));
    // An unsigned "at most 9" test: the minimum with 9 leaves only 0..9 unchanged. Characters
    // below '0' wrap to large values and fail, as '/' does: it becomes 255, and the minimum 9
    // differs from it.
    const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
    const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
    // One other character rejects the whole block, so the caller must look at the characters from
    // `done` on one by one.
    if (_mm_movemask_epi8(_mm_or_si128(isDigit, isLetter)) != 0xFFFF) break;
  }
#else
  for (; s.size() - done >= 8; done += 8) {
    std::uint8_t all = kUpperDigit;
    // The bit survives only if all eight characters have it; a lowercase digit clears it, since 1
    // & 2 is 0.
    for (std::size_t i = 0; i < 8; ++i) all &= kClass[static_cast<unsigned char>(s[done + i])];
    if (all == 0) break;
  }
#endif
  return done;
}

}  // namespace

void CanonicalChecker::Update(std::string_view piece) noexcept {
  CanonicalFindings& f = findings_;
  for (std::size_t i = 0; i < piece.size();) {
    // Between value pairs, a run of uppercase digits holds nothing to find.
    if (f.length >= 2 && f.length % 2 == 0) {
      // The run is a multiple of the block size, so the length stays even and the next character
      // again starts a pair.
      const std::size_t run = CanonicalRun(piece.substr(i));
      i += run;
      f.length += run;
      // Without this, a run that ends the piece would lead to a read past its end.
      if (i == piece.size()) break;
    }
    const char c = piece[i++];
    const std::uint8_t cls = kClass[static_cast<unsigned char>(c)];
    // Positions count from 1 across all pieces, so odd ones start a pair.
    const std::uint64_t position = ++f.length;
    if (cls == kZero && f.zeroBytes++ == 0) f.firstZeroByteAt = position;
    if (cls == kLowerDigit) f.lowercase = true;
    if (position <= 2) {
      seed_[position - 1] = c;
      if (position == 2) {
        f.unreadableSeed =
            detail::ReadPair(std::string_view(seed_.data(), 2)) == detail::kInvalidPair;
      }
    } else if (position % 2 != 0) {
      pairStartBad_ = (cls & kDigit) == 0;
    } else if (pairStartBad_ || (cls & kDigit) == 0) {
      // A pair counts once even if both characters are bad. In "41G7", 'G' at position 3 marks the
      // pair, and position 4 records it as starting at 3. An unpaired last character is not
      // counted here.
      if (f.notHexPairs++ == 0) f.firstNotHexPairAt = position - 1;
    }
  }
}

const CanonicalFindings& CanonicalChecker::Finish() noexcept {
  // Update judges the seed at its second character, so a shorter text is still unjudged.
  if (findings_.length < 2) {
    const std::string_view seedPair(seed_.data(), findings_.length);
    findings_.unreadableSeed = detail::ReadPair(seedPair) == detail::kInvalidPair;
  }
  return findings_;
}

CanonicalFindings CheckCanonical(std::string_view cipherText) noexcept {
  CanonicalChecker checker;
  checker.Update(cipherText);
  return checker.Finish();
}

// Canonical is an even number of uppercase digits, two at the least (the
// seed pair, which they make readable).
bool IsCanonical(std::string_view cipherText) noexcept {
  if (cipherText.size() < 2 || cipherText.size() % 2 != 0) return false;
  for (std::size_t i = CanonicalRun(cipherText); i < cipherText.size(); ++i) {
    if (kClass[static_cast<unsigned char>(cipherText[i])] != kUpperDigit) return false;
  }
  return true;
}

namespace {

// Appends to a buffer known to be large enough.
class Line {
 public:
  explicit Line(char* out) noexcept : start_(out), end_(out) {}

  void Reason(std::string_view text) noexcept {
    if (end_ != start_) Add("; ");
    Add(text);
  }
  // "1 pair not hexadecimal, at character 5" or "3 pairs ..., the first at".
  void Counted(std::uint64_t count, std::string_view one, std::string_view many,
               std::uint64_t first) noexcept {
    if (end_ != start_) Add("; ");
    Number(count);
    Add(count == 1 ? one : many);
    Add(count == 1 ? ", at character " : ", the first at character ");
    Number(first);
  }
  [[nodiscard]] std::size_t size() const noexcept {
    return static_cast<std::size_t>(end_ - start_);
  }

 private:
  void Add(std::string_view text) noexcept {
    for (const char c : text) *end_++ = c;
  }
  void Number(std::uint64_t n) noexcept {
    // The largest 64-bit value, 18446744073709551615, has 20 digits.
    constexpr std::size_t kMostDigits = 20;
    end_ = std::to_chars(end_, end_ + kMostDigits, n).ptr;
  }

  char* start_;
  char* end_;
};

}  // namespace

std::size_t DescribeFindingsInto(const CanonicalFindings& findings, std::span<char> out) {
  // The only size check, made before anything is written.
  if (out.size() < kMaxFindingsTextSize) {
    throw std::invalid_argument("DescribeFindingsInto: the buffer must hold kMaxFindingsTextSize");
  }
  Line line(out.data());
  if (findings.Canonical()) {
    line.Reason("canonical");
    return line.size();
  }
  // Returns early so that an empty text is not also reported as having an unreadable seed.
  if (findings.length == 0) {
    line.Reason("empty (no seed pair)");
    return line.size();
  }
  if (findings.unreadableSeed) line.Reason("unreadable seed pair");
  if (findings.OddLength()) line.Reason("odd length");
  if (findings.lowercase) line.Reason("lowercase digits");
  if (findings.notHexPairs != 0) {
    line.Counted(findings.notHexPairs, " pair not hexadecimal", " pairs not hexadecimal",
                 findings.firstNotHexPairAt);
  }
  if (findings.zeroBytes != 0) {
    line.Counted(findings.zeroBytes, " zero byte", " zero bytes", findings.firstZeroByteAt);
  }
  return line.size();
}

std::string DescribeFindings(const CanonicalFindings& findings) {
  // Left uninitialized, as only the characters counted by the returned size are read.
  std::array<char, kMaxFindingsTextSize> text;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  return {text.data(), DescribeFindingsInto(findings, text)};
}

}  // namespace varnok
