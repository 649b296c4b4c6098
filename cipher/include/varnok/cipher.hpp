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
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace varnok {

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// How a message shows bytes that came from the input.
enum class MessageForm : unsigned char {
  // As found, control characters and zero bytes included: for callers that
  // compare the text (the hosts of Varnok.dll do).
  kExact,
  // For people and logs: a backslash as two backslashes, bytes 0x20..0x7E
  // as they are, every other byte as "\xHH" with uppercase digits. The
  // result is printable ASCII, holds no zero byte, and tells any two inputs
  // apart.
  kEscaped,
};

// EscapeForMessage into `out` when it holds at least the length returned,
// which is always at most 4 * bytes.size() (and saturates at SIZE_MAX);
// otherwise `out` is left as it was. Allocates nothing, never throws.
[[nodiscard]] std::size_t EscapeForMessageInto(std::string_view bytes,
                                               std::span<char> out) noexcept;
// `bytes` in the kEscaped form, for any front end that shows input in a
// message (names of files and code pages, bad characters). Throws
// std::bad_alloc.
[[nodiscard]] std::string EscapeForMessage(std::string_view bytes);

// The longest message SeedPairMessageInto writes, without a terminator:
// the escaped form of a pair of two non-printable bytes.
inline constexpr std::size_t kMaxSeedPairMessageSize = 40;

// The message for an unreadable seed pair, "'$" + the pair + "' is not a
// valid integer value", the pair in `form`. Only the first two bytes of
// `seedPair` are used. Writes it into `out` when `out` holds at least the
// length returned (kMaxSeedPairMessageSize always does), and otherwise
// leaves `out` as it was; no terminator. Allocates nothing, never throws.
[[nodiscard]] std::size_t SeedPairMessageInto(std::string_view seedPair, MessageForm form,
                                              std::span<char> out) noexcept;
// The same as a string. Throws std::bad_alloc.
[[nodiscard]] std::string SeedPairMessage(std::string_view seedPair, MessageForm form);

// The cipher text's seed pair is not a hexadecimal number. The message is
// kHead + the seed pair + kTail, for example
// "'$ZZ' is not a valid integer value".
//
// what() shows the pair escaped (SeedPairMessage's kEscaped form): for the
// pair ESC '[' it reads "'$\x1B[' is not a valid integer value". what() is
// read by people and by code that takes it as a C string, and a raw pair
// could hold a zero byte (which would cut it short), CR, LF or terminal
// control codes. SeedPair() gives the pair as found, for the exact form.
class EConvertError : public std::runtime_error {
 public:
  static constexpr std::string_view kHead = "'$";
  static constexpr std::string_view kTail = "' is not a valid integer value";

  // `seedPair`: the first two characters of the cipher text, or fewer.
  explicit EConvertError(std::string_view seedPair);

  // The seed pair as found: 0 to 2 bytes of any value, a zero byte included.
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

// Encodes `text` with `key` under a fresh seed: each thread draws from a
// generator of its own, seeded once from the clock (Varnok.dll's is set from
// the clock at every call).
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
// Throws EOutOfMemory when that does not fit in a std::string.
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

// The same for callers that must not see an exception (Varnok.dll): the
// buffer's size is the caller's promise and is not checked.
// EncodeTextInto, `out` holding exactly EncodedLength(text.size()) characters.
void EncodeTextIntoNoThrow(std::string_view text, std::string_view key,
                           std::span<char> out) noexcept;
// DecodeTextInto, `out` holding exactly DecodedLength(cipherText.size())
// bytes; false, with `out` untouched, where DecodeTextInto throws
// EConvertError (the seed pair is cipherText's first two characters).
[[nodiscard]] bool DecodeTextIntoNoThrow(std::string_view cipherText, std::string_view key,
                                         std::span<char> out) noexcept;

// The key used in place of an empty key: 9 lowercase ASCII letters, fixed
// when the library is built. Only its first letter affects cipher text.
[[nodiscard]] std::string_view FallbackKey() noexcept;

// ---------------------------------------------------------------------------
// Streaming: one cipher text in pieces, into buffers of the caller's
// ---------------------------------------------------------------------------
//
// Encoder, Decoder and Rekeyer give exactly what EncodeText, DecodeText and
// RekeyText give for the whole input, however it is cut into pieces (empty
// pieces included): the lenient reading, the odd last character, the
// three-character case, the zero byte read as 255 and the seed error.
//
// Each object is made once per key and reused for any number of texts:
// Start() begins the next one and allocates nothing. The key is copied when
// the object is made (nothing refers to the caller's key afterwards); only a
// key of 64 bytes or more allocates, once. Objects may be copied and moved.
// One object serves one thread at a time; separate objects share nothing but
// the seed generator, which is safe to use from any thread.
//
// Usage errors throw std::logic_error (a piece before Start) or
// std::invalid_argument (an output buffer below the size stated); the object
// is then as it was before the call.

namespace detail {

// A key as the streaming objects hold it, ready for the cipher's loops. An
// empty key is held as the fallback key's first letter.
class HeldKey {
 public:
  // Throws std::bad_alloc (a key of 64 bytes or more is copied to the heap).
  explicit HeldKey(std::string_view key);
  // Moving copies, so that a moved-from object still holds its whole key.
  HeldKey(const HeldKey&) = default;
  HeldKey& operator=(const HeldKey&) = default;
  ~HeldKey() = default;

  [[nodiscard]] const unsigned char* data() const noexcept {
    return heap_.empty() ? inline_.data() : reinterpret_cast<const unsigned char*>(heap_.data());
  }
  // Positions 0..period() use bytes data()[0..period()): whole key cycles.
  [[nodiscard]] std::size_t period() const noexcept { return period_; }
  // Bytes that may be read from data(), at least period() + kRepeatedStart.
  [[nodiscard]] std::size_t readable() const noexcept { return readable_; }

  // A short key is repeated to at least this many bytes in whole cycles.
  static constexpr std::size_t kMinPeriod = 64;
  // Bytes kept after the period, repeating its start, so that a block of up
  // to this many key bytes can be loaded from any position.
  static constexpr std::size_t kRepeatedStart = 32;

 private:
  std::array<unsigned char, 2 * kMinPeriod + kRepeatedStart> inline_{};
  std::string heap_;  // used for a key of kMinPeriod bytes or more
  std::size_t period_ = 0;
  std::size_t readable_ = 0;
};

}  // namespace detail

// Encodes texts in pieces.
//
//   varnok::Encoder encoder(key);
//   encoder.Start(out);                    // 2 characters: the seed pair
//   n = encoder.Update(piece, out);        // 2 * piece.size() characters
//
// The characters Start and the Updates write, in order, are the cipher text
// of the pieces' concatenation: what EncodeText gives under the same seed.
// There is nothing to finish: the cipher text is complete after any Update.
class Encoder {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  explicit Encoder(std::string_view key);

  // Characters Start writes.
  static constexpr std::size_t kSeedPairSize = 2;

  // Begins a new cipher text under a fresh seed (as EncodeText draws it)
  // and writes its seed pair into out[0..2). `out` must hold at
  // least kSeedPairSize characters; throws std::invalid_argument otherwise.
  void Start(std::span<char> out);

  // Encodes the next piece of text into out[0..2 * text.size()) and returns
  // 2 * text.size(). `out` must hold at least that many characters.
  // Throws std::logic_error before the first Start, std::invalid_argument
  // when `out` is too small; nothing else.
  std::size_t Update(std::string_view text, std::span<char> out);

 private:
  friend class Rekeyer;
  friend class EncodeRunner;
  // Update for a started encoder and an `out` of 2 * text.size() characters.
  std::size_t UpdateUnchecked(std::string_view text, char* out) noexcept;

  detail::HeldKey key_;
  unsigned value_ = 0;      // the chain's last cipher value
  std::size_t cursor_ = 0;  // key position of the next byte
  bool started_ = false;
};

// Decodes cipher texts in pieces.
//
//   varnok::Decoder decoder(key);
//   decoder.Start();
//   n = decoder.Update(piece, out);        // at most MaxUpdateSize(piece.size())
//   n = decoder.Finish(out);               // at most kMaxFinishSize (1)
//
// The bytes the Updates and Finish write, in order, are what DecodeText gives
// for the pieces' concatenation. A cipher text is only complete at Finish: a
// last odd character is held until then, as it may be the one-digit pair of a
// three-character cipher text.
class Decoder {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  explicit Decoder(std::string_view key);

  // The most bytes Update writes for a piece of n characters: (n + 1) / 2.
  [[nodiscard]] static constexpr std::size_t MaxUpdateSize(std::size_t n) noexcept {
    return n / 2 + n % 2;
  }
  // The most bytes Finish writes.
  static constexpr std::size_t kMaxFinishSize = 1;

  // Begins a new cipher text. Allocates nothing.
  void Start() noexcept;

  // Decodes the next piece of cipher text into `out` and returns how many
  // bytes it wrote (none until the seed pair is complete). `out` must hold
  // at least MaxUpdateSize(cipherPiece.size()) bytes.
  // Throws EConvertError, exactly as DecodeText would for the whole cipher
  // text, as soon as its first two characters are in and unreadable; the
  // decoder then needs a new Start. Throws std::logic_error when not started,
  // std::invalid_argument when `out` is too small.
  std::size_t Update(std::string_view cipherPiece, std::span<char> out);

  // Ends the cipher text: writes what is left (the three-character case's
  // one byte) and returns how many bytes that was. `out` must hold at least
  // kMaxFinishSize bytes. Throws EConvertError as DecodeText does when the
  // whole cipher text was shorter than two characters and its seed is
  // unreadable (the empty cipher text included); std::logic_error and
  // std::invalid_argument as Update. The decoder then needs a new Start.
  std::size_t Finish(std::span<char> out);

 private:
  friend class Rekeyer;
  friend class DecodeRunner;
  friend class RekeyRunner;

  // What one step of decoding did: the bytes it wrote, or that the seed
  // pair is unreadable (the decoder is then idle, the pair in SeedPair()).
  struct Step {
    std::size_t written = 0;
    bool unreadableSeed = false;
  };
  // Update and Finish for a started decoder and an `out` as large as they
  // ask for; the seed error as a value.
  Step UpdateUnchecked(std::string_view cipherPiece, char* out) noexcept;
  Step FinishUnchecked(char* out) noexcept;
  [[nodiscard]] bool Started() const noexcept { return phase_ != Phase::kIdle; }
  // After an unreadable seed pair: the pair as found.
  [[nodiscard]] std::string_view SeedPair() const noexcept { return {held_.data(), heldCount_}; }

  enum class Phase : unsigned char { kIdle, kSeed, kPairs };
  std::size_t DecodeWholePairs(const char* pairs, std::size_t count, char* out) noexcept;

  detail::HeldKey key_;
  unsigned previous_ = 0;   // the value the next byte is taken against
  unsigned current_ = 0;    // the last readable value pair's value
  std::size_t cursor_ = 0;  // key position of the next pair
  std::array<char, 2> held_{};
  std::size_t heldCount_ = 0;  // characters in held_: the seed so far, or half a pair
  bool anyPair_ = false;       // whether a value pair has been decoded
  Phase phase_ = Phase::kIdle;
};

// Decodes cipher text with `oldKey` and encodes the text with `newKey` under
// a fresh seed, in one pass: the text itself exists only in a small buffer on
// the stack. The result is what EncodeText(DecodeText(cipherText, oldKey),
// newKey) gives under the same new seed.
// Throws EConvertError exactly as DecodeText does, and std::bad_alloc.
[[nodiscard]] std::string RekeyText(std::string_view cipherText, std::string_view oldKey,
                                    std::string_view newKey);

// RekeyText in pieces.
//
//   varnok::Rekeyer rekeyer(oldKey, newKey);
//   rekeyer.Start();
//   n = rekeyer.Update(piece, out);        // at most MaxUpdateSize(piece.size())
//   n = rekeyer.Finish(out);               // at most kMaxFinishSize (4)
//
// The characters written, in order, are the new cipher text. Nothing is
// written before the old seed pair has been read: a cipher text that fails
// with EConvertError has had nothing written for it.
class Rekeyer {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  Rekeyer(std::string_view oldKey, std::string_view newKey);

  // The most characters Update writes for a piece of n characters: the new
  // seed pair and two per decoded byte. Saturates at SIZE_MAX.
  [[nodiscard]] static constexpr std::size_t MaxUpdateSize(std::size_t n) noexcept {
    const std::size_t bytes = Decoder::MaxUpdateSize(n);
    return bytes > (SIZE_MAX - Encoder::kSeedPairSize) / 2 ? SIZE_MAX
                                                           : Encoder::kSeedPairSize + 2 * bytes;
  }
  // The most characters Finish writes.
  static constexpr std::size_t kMaxFinishSize = Encoder::kSeedPairSize + 2;

  // Begins a new cipher text and draws its new seed.
  void Start() noexcept;

  // As Decoder::Update, writing new cipher text into `out`, which must hold
  // at least MaxUpdateSize(cipherPiece.size()) characters. Throws as
  // Decoder::Update does.
  std::size_t Update(std::string_view cipherPiece, std::span<char> out);

  // As Decoder::Finish; `out` must hold at least kMaxFinishSize characters.
  // Throws as Decoder::Finish does.
  std::size_t Finish(std::span<char> out);

 private:
  friend std::string RekeyText(std::string_view, std::string_view, std::string_view);
  friend class RekeyRunner;

  // Update and Finish for a started rekeyer and an `out` as large as they
  // ask for; the seed error as a value, as Decoder's steps give it.
  Decoder::Step RekeyPiece(std::string_view cipherPiece, char* out) noexcept;
  Decoder::Step RekeyEnd(char* out) noexcept;
  // Encodes text[0..bytes) after the new seed pair if that is not out yet.
  std::size_t EncodeDecoded(const char* text, std::size_t bytes, char* out) noexcept;
  [[nodiscard]] std::string_view SeedPair() const noexcept { return decoder_.SeedPair(); }

  Decoder decoder_;
  Encoder encoder_;
  std::array<char, Encoder::kSeedPairSize> seedPair_{};
  bool seedWritten_ = false;
};

// ---------------------------------------------------------------------------
// Canonical form
// ---------------------------------------------------------------------------
//
// Canonical cipher text is what the encoder writes: uppercase hexadecimal
// pairs, an even number of characters, a readable seed pair. Anything else
// still decodes (leniently), but was not written by an encoder or has been
// damaged since. The checker says what it found; none of it needs a key.

// What a cipher text holds that canonical cipher text does not. Positions
// count characters from 1. Counts are 64-bit, as a stream may be longer than
// a 32-bit size.
struct CanonicalFindings {
  std::uint64_t length = 0;  // characters in the cipher text
  // The seed pair does not read as a number, so decoding fails; set for an
  // empty cipher text too. Lowercase digits or a zero byte in a readable
  // seed pair are reported below.
  bool unreadableSeed = false;
  // Some digit, in any pair or the odd last character, is one of a-f.
  bool lowercase = false;
  // Value pairs (the pairs after the seed) with a character that is not a
  // hexadecimal digit of either case, a zero byte included. The odd last
  // character of a text of odd length is not a pair and is not counted.
  std::uint64_t notHexPairs = 0;
  std::uint64_t firstNotHexPairAt = 0;  // where the first one starts, 0 if none
  // Zero bytes anywhere; a decoder reading C strings would stop at the first.
  std::uint64_t zeroBytes = 0;
  std::uint64_t firstZeroByteAt = 0;  // 0 if none

  [[nodiscard]] bool OddLength() const noexcept { return length % 2 != 0; }
  [[nodiscard]] bool Canonical() const noexcept {
    return !unreadableSeed && !OddLength() && !lowercase && notHexPairs == 0 && zeroBytes == 0;
  }
  friend bool operator==(const CanonicalFindings&, const CanonicalFindings&) = default;
};

// Checks a whole cipher text.
[[nodiscard]] CanonicalFindings CheckCanonical(std::string_view cipherText) noexcept;

// CheckCanonical(cipherText).Canonical(), at a fraction of its cost: for
// telling the common canonical item from the ones whose findings are wanted.
[[nodiscard]] bool IsCanonical(std::string_view cipherText) noexcept;

// CheckCanonical in pieces; Findings() gives what the pieces so far hold.
//
//   varnok::CanonicalChecker checker;      // ready for a first cipher text
//   checker.Update(piece);
//   const varnok::CanonicalFindings& found = checker.Finish();
class CanonicalChecker {
 public:
  // Begins a new cipher text.
  void Start() noexcept { *this = CanonicalChecker(); }
  void Update(std::string_view piece) noexcept;
  // Ends the cipher text; its findings are then exactly CheckCanonical's.
  // Until the next Start, Findings() gives the same.
  const CanonicalFindings& Finish() noexcept;
  // Findings for the pieces so far. unreadableSeed is only known once two
  // characters are in, or at Finish.
  [[nodiscard]] const CanonicalFindings& Findings() const noexcept { return findings_; }

 private:
  CanonicalFindings findings_;
  std::array<char, 2> seed_{};
  bool pairStartBad_ = false;  // the held first half of a value pair was not a digit
};

// The findings as one short line of text for people, the same in every front
// end: the reasons joined by "; ", for example
// "odd length; 2 pairs not hexadecimal, the first at character 5", or
// "canonical". Never longer than kMaxFindingsTextSize characters.
inline constexpr std::size_t kMaxFindingsTextSize = 256;
[[nodiscard]] std::string DescribeFindings(const CanonicalFindings& findings);

// DescribeFindings into out[0..n), returning n. `out` must hold at least
// kMaxFindingsTextSize characters; throws std::invalid_argument otherwise,
// and nothing else.
std::size_t DescribeFindingsInto(const CanonicalFindings& findings, std::span<char> out);

}  // namespace varnok
