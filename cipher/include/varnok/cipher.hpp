// Varnok: a reversible text cipher with a fixed stored format.
//
// Cipher text is a string of uppercase hexadecimal digit pairs: a random seed
// byte first, then one pair per text byte. Text and key are plain bytes (zero
// bytes allowed); nothing here gives them a meaning as characters.
//
// The cipher obfuscates; it does not protect. There is no integrity check and
// only 256 seeds, so a determined reader recovers the text.
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnok {

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// The cipher text's seed pair is not a hexadecimal number. The message is
// kHead + the seed pair as found + kTail, for example
// "'$ZZ' is not a valid integer value".
class EConvertError : public std::runtime_error {
 public:
  static constexpr std::string_view kHead = "'$";
  static constexpr std::string_view kTail = "' is not a valid integer value";

  // `seedPair`: the first two characters of the cipher text, or fewer.
  explicit EConvertError(std::string_view seedPair);

  // The seed pair as found: 0 to 2 bytes of any value. It may hold a zero
  // byte, where what() ends; show it from here to show it whole.
  [[nodiscard]] std::string_view SeedPair() const noexcept { return {pair_.data(), pairLength_}; }

 private:
  std::array<char, 2> pair_{};
  std::size_t pairLength_ = 0;
};

// A result could not be allocated, or would be too long to exist at all.
// what() reads "Out of memory". Derives from std::bad_alloc, so code that
// handles allocation failure in general handles this too.
class EOutOfMemory : public std::bad_alloc {
 public:
  [[nodiscard]] const char* what() const noexcept override { return "Out of memory"; }
};

// ---------------------------------------------------------------------------
// Encoding and decoding
// ---------------------------------------------------------------------------

// Encodes `text` with `key` under a fresh seed drawn from the clock.
// An empty key means FallbackKey().
// Returns 2 + 2 * text.size() characters, each one of 0-9 and A-F.
// Throws std::bad_alloc (EOutOfMemory when the result could never fit).
[[nodiscard]] std::string EncodeText(std::string_view text, std::string_view key);

// Decodes `cipherText` with the key it was encoded with.
// Reading is lenient: digits may be in either case; a value pair that is not
// hexadecimal repeats the previous pair's value; a trailing odd character is
// ignored. A seed pair with nothing after it decodes to the empty text.
// Text bytes 1..255 come back unchanged; a zero text byte comes back as 255
// (the cipher cannot tell the two apart), so the result never holds a zero.
// Throws EConvertError when the seed pair is unreadable (including an empty
// cipher text), and std::bad_alloc when the result cannot be allocated.
[[nodiscard]] std::string DecodeText(std::string_view cipherText, std::string_view key);

// ---------------------------------------------------------------------------
// Into a buffer of the caller's: the same results, nothing allocated
// ---------------------------------------------------------------------------

// Length of the cipher text of an m-byte text, 2 + 2m.
// Throws EOutOfMemory when that does not fit in std::size_t.
[[nodiscard]] std::size_t EncodedLength(std::size_t textLength);

// How many bytes DecodeText gives for a cipher text of this length when its
// seed pair is readable: 0 for up to 2 characters, 1 for 3, else (L - 2) / 2.
[[nodiscard]] std::size_t DecodedLength(std::size_t cipherTextLength) noexcept;

// EncodeText into `out`, which must hold exactly EncodedLength(text.size())
// characters. Throws std::invalid_argument when it does not, and nothing else.
void EncodeTextInto(std::string_view text, std::string_view key, std::span<char> out);

// DecodeText into `out`, which must hold exactly
// DecodedLength(cipherText.size()) bytes. Throws std::invalid_argument when
// it does not, and EConvertError as DecodeText does (`out` is then untouched).
void DecodeTextInto(std::string_view cipherText, std::string_view key, std::span<char> out);

// The key used in place of an empty key: 9 lowercase ASCII letters, fixed
// when the library is built. Only its first letter affects cipher text.
[[nodiscard]] std::string_view FallbackKey() noexcept;

}  // namespace varnok
