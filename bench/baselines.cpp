/*
 * Encodes text as two hex digits of the seed followed by one hex pair per byte, and decodes it
 * again, using ordinary string calls. The remaining functions each do one slice of that work
 * alone. NaiveDecode undoes NaiveEncode, except that bytes 0 and 255 are equal modulo 255, so a 0
 * comes back as 255. The hex floor asks the processor which loop to use, and its vector loops
 * leave their last few pairs to the scalar helper. No state is kept between calls.
 */
#include "baselines.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNOK_BENCH_X86 1
#endif

namespace varnok::bench {

std::string NaiveEncode(std::string_view text, std::string_view key, std::uint8_t seed) {
  const std::string_view k = key.empty() ? std::string_view("q") : key;
  std::string out;
  char pair[3];
  std::snprintf(pair, sizeof pair, "%02X", seed);
  out += pair;
  unsigned value = seed;
  std::size_t cursor = 0;
  for (const char c : text) {
    // The cursor counts from 1 and wraps to 1: a three-byte key gives 1, 2, 3, 1.
    cursor = cursor < k.size() ? cursor + 1 : 1;
    // The remainder is at most 254 and the key byte at most 255, so the XOR stays within 255 and
    // fits two hex digits plus the terminator in `pair`.
    value =
        ((value + static_cast<unsigned char>(c)) % 255) ^ static_cast<unsigned char>(k[cursor - 1]);
    std::snprintf(pair, sizeof pair, "%02X", value);
    out += pair;
  }
  return out;
}

std::string NaiveDecode(std::string_view cipherText, std::string_view key) {
  const std::string_view k = key.empty() ? std::string_view("q") : key;
  const std::string cipher(cipherText);
  unsigned previous = static_cast<unsigned>(std::strtoul(cipher.substr(0, 2).c_str(), nullptr, 16));
  unsigned current = 0;
  std::size_t cursor = 0;
  std::string out;
  // The bound skips a lone trailing digit, and text of fewer than four characters decodes to
  // nothing.
  for (std::size_t pos = 2; pos + 1 < cipher.size(); pos += 2) {
    const std::string pair = cipher.substr(pos, 2);
    char* end = nullptr;
    const unsigned long value = std::strtoul(pair.c_str(), &end, 16);
    // A pair with no leading hex digit leaves `current` at the value of the pair before it, or 0
    // for the first.
    if (end != pair.c_str()) current = static_cast<unsigned>(value);
    cursor = cursor < k.size() ? cursor + 1 : 1;
    const unsigned t = static_cast<unsigned char>(k[cursor - 1]) ^ current;
    // Undoes the sum modulo 255. With previous 90 and text byte 200 the encoder got 290 % 255 =
    // 35; here 35 is not above 90, so 35 + 255 - 90 gives 200.
    const unsigned byte = t > previous ? t - previous : t + 255 - previous;
    out.push_back(static_cast<char>(byte == 0 ? 255 : byte));
    previous = current;
  }
  return out;
}

// Same code generation as the encoder's step: the select must stay a cmov.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-split-paths")))
#endif
void Chain(std::string_view text, const std::uint8_t* keyStream, std::uint8_t seed,
           std::uint8_t* out) noexcept {
  // The cheapest form of the step (see the encoder), with the key already laid
  // out per position so that no key cursor is left at all.
  unsigned value = seed;
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // 255 counts as 0 modulo 255. Mapping it first keeps the sum at or below 255 + 254, so one
    // subtraction is enough.
    const unsigned byte = b[i] == 255 ? 0U : b[i];
    const unsigned limit = 255U - byte;
    // Subtracting `limit` adds the byte and takes off 255 without a division: value 90 and byte
    // 200 give limit 55, and 90 - 55 = 35.
    value = (value >= limit ? value - limit : value + byte) ^ keyStream[i];
    out[i] = static_cast<std::uint8_t>(value);
  }
}

namespace {

// One pair the way every floor reads it; digits only, unchecked.
[[nodiscard]] std::uint8_t HexPairUnchecked(const char* pair) noexcept {
  // 'A' is 0x41 and 'a' is 0x61; both have low bits 1, and adding 9 gives 10.
  const auto digit = [](char c) { return static_cast<unsigned>((c & 0x0F) + (c > '9' ? 9 : 0)); };
  return static_cast<std::uint8_t>(digit(pair[0]) * 16 + digit(pair[1]));
}

#ifdef VARNOK_BENCH_X86
// Digit values of 32 hex characters, assuming they are digits.
__attribute__((target("avx2"))) __m256i Nibbles(__m256i c) noexcept {
  const __m256i adjust =
      _mm256_and_si256(_mm256_cmpgt_epi8(c, _mm256_set1_epi8('9')), _mm256_set1_epi8(9));
  return _mm256_add_epi8(_mm256_and_si256(c, _mm256_set1_epi8(0x0F)), adjust);
}

__attribute__((target("avx2"))) void HexFloorAvx2(const char* hex, std::size_t pairs,
                                                  std::uint8_t* out) noexcept {
  // Each 16-bit lane holds weight 16 for the first character and 1 for the second, so "4F" becomes
  // 4 * 16 + 15 = 79.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  std::size_t i = 0;
  for (; i + 32 <= pairs; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hex + 2 * i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hex + 2 * i + 32));
    const __m256i wa = _mm256_maddubs_epi16(Nibbles(a), weights);
    const __m256i wb = _mm256_maddubs_epi16(Nibbles(b), weights);
    // The pack works within 128-bit halves and leaves the quarters as a-low, b-low, a-high,
    // b-high. 0xD8 swaps the middle two to restore text order.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(wa, wb), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
  }
  for (; i < pairs; ++i) out[i] = HexPairUnchecked(hex + 2 * i);
}

// 16 hex characters to the bytes they spell, one per 16-bit lane.
__attribute__((target("sse2"))) __m128i PairsToWords(__m128i c) noexcept {
  const __m128i adjust = _mm_and_si128(_mm_cmpgt_epi8(c, _mm_set1_epi8('9')), _mm_set1_epi8(9));
  const __m128i n = _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)), adjust);
  // The first character sits in the low byte of its lane. For "4F" the lane is 0x0F04; the shifts
  // give 0xF040 and 0x000F, and the mask keeps 0x4F.
  return _mm_and_si128(_mm_or_si128(_mm_slli_epi16(n, 4), _mm_srli_epi16(n, 8)),
                       _mm_set1_epi16(0x00FF));
}

__attribute__((target("sse2"))) void HexFloorSse2(const char* hex, std::size_t pairs,
                                                  std::uint8_t* out) noexcept {
  std::size_t i = 0;
  for (; i + 16 <= pairs; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hex + 2 * i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(PairsToWords(a), PairsToWords(b)));
  }
  for (; i < pairs; ++i) out[i] = HexPairUnchecked(hex + 2 * i);
}
#endif

void HexFloorScalar(const char* hex, std::size_t pairs, std::uint8_t* out) noexcept {
  for (std::size_t i = 0; i < pairs; ++i) out[i] = HexPairUnchecked(hex + 2 * i);
}

}  // namespace

void HexFloor(const char* hex, std::size_t pairs, std::uint8_t* out) noexcept {
#ifdef VARNOK_BENCH_X86
  if (__builtin_cpu_supports("avx2")) return HexFloorAvx2(hex, pairs, out);
  if (__builtin_cpu_supports("sse2")) return HexFloorSse2(hex, pairs, out);
#endif
  HexFloorScalar(hex, pairs, out);
}

std::string_view HexFloorIsa() noexcept {
#ifdef VARNOK_BENCH_X86
  // These tests must stay in the same order as those in HexFloor, or the reported name will not
  // match the loop that ran.
  if (__builtin_cpu_supports("avx2")) return "avx2";
  if (__builtin_cpu_supports("sse2")) return "sse2";
#endif
  return "scalar";
}

std::string CallFloor(std::size_t length) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::string out(length, '\0');
  // Storing the clock value ties the result to the clock read. `length` must be at least 1 for
  // this write.
  out[0] = static_cast<char>(now);
  return out;
}

}  // namespace varnok::bench
