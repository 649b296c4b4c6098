// Finding bytes in short runs fast: items are often a few dozen bytes, where
// a library search costs more in setting up than in searching.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnok::tool {

namespace detail {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101U;
inline constexpr std::size_t kShortRun = 128;

// Nonzero when some byte of `word` is zero; its lowest set bit marks the
// first such byte (bits above it may be wrong).
[[nodiscard]] constexpr std::uint64_t ZeroBytes(std::uint64_t word) noexcept {
  return (word - kEveryByte) & ~word & (kEveryByte << 7);
}

[[nodiscard]] inline std::uint64_t Load(const char* at) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

}  // namespace detail

// The first `c` in bytes[0..size), or nullptr.
[[nodiscard]] inline const char* FindByte(const char* bytes, std::size_t size, char c) noexcept {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(c);
  // 64 bytes at a time first: one branch for most short items, where a loop
  // over 16-byte blocks would end at a place that varies from item to item.
  for (; i + 64 <= size && i < detail::kShortRun; i += 64) {
    std::uint64_t found = 0;
    for (std::size_t block = 0; block < 4; ++block) {
      const __m128i part =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + 16 * block));
      found |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(part, wanted)))}
               << (16 * block);
    }
    if (found != 0) return bytes + i + std::countr_zero(found);
  }
  for (; i + 16 <= size && i < detail::kShortRun; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)));
    if (found != 0) return bytes + i + std::countr_zero(found);
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t pattern = detail::kEveryByte * static_cast<unsigned char>(c);
    for (; i + 8 <= size && i < detail::kShortRun; i += 8) {
      const std::uint64_t found = detail::ZeroBytes(detail::Load(bytes + i) ^ pattern);
      if (found != 0) return bytes + i + static_cast<std::size_t>(std::countr_zero(found) / 8);
    }
  }
  return static_cast<const char*>(std::memchr(bytes + i, c, size - i));
}

// Whether bytes[0..size) holds a CR or a LF. A short run is read in whole
// blocks or words, the last one overlapping those before it, so its length
// costs no loop over single bytes.
[[nodiscard]] inline bool HoldsLineBreak(const char* bytes, std::size_t size) noexcept {
  if (size > detail::kShortRun) {
    return std::memchr(bytes, '\n', size) != nullptr || std::memchr(bytes, '\r', size) != nullptr;
  }
#if defined(__SSE2__)
  if (size >= 16) {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // Nonzero where the 16 bytes from `at` hold a line break.
    const auto breaks = [&](std::size_t at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      return _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)));
    };
    // Blocks at 0, 16, 32 and the last 16 cover any run up to 64 bytes,
    // with no branch on where the run ends.
    if (size <= 64) {
      return (breaks(0) | breaks(std::min<std::size_t>(16, size - 16)) |
              breaks(std::min<std::size_t>(32, size - 16)) | breaks(size - 16)) != 0;
    }
    for (std::size_t i = 0; i + 16 < size; i += 16) {
      if (breaks(i) != 0) return true;
    }
    return breaks(size - 16) != 0;
  }
#endif
  const auto holds = [](std::uint64_t word) {
    return (detail::ZeroBytes(word ^ (detail::kEveryByte * '\n')) |
            detail::ZeroBytes(word ^ (detail::kEveryByte * '\r'))) != 0;
  };
  if (size >= 8) {
    for (std::size_t i = 0; i + 8 < size; i += 8) {
      if (holds(detail::Load(bytes + i))) return true;
    }
    return holds(detail::Load(bytes + size - 8));
  }
  if (size >= 4) {
    // The first four bytes and the last four, as one word.
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, bytes, 4);
    std::memcpy(&last, bytes + size - 4, 4);
    return holds(first | (std::uint64_t{last} << 32));
  }
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n' || bytes[i] == '\r') return true;
  }
  return false;
}

}  // namespace varnok::tool
