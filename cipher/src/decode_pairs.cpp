// The decoder's kernels, apart from everything that allocates or throws.
#include <array>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "decode_blocks.hpp"
#include "decode_dispatch.hpp"
#include "format.hpp"
#include "key_ring.hpp"
#include "varnok/cipher.hpp"

namespace varnok {
namespace detail {

void GatherKeyBytes(const KeyRing& key, std::size_t cursor, unsigned char* out,
                    std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = key.data[cursor];
    if (++cursor == key.period) cursor = 0;
  }
}

void DecodePairsPlain(const char* pairs, std::size_t count, const KeyRing& key, DecodeState& state,
                      unsigned char* out) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    // An unreadable pair keeps the last readable value (0 before any).
    const int pair = ReadPair(std::string_view(pairs + 2 * i, 2));
    if (pair != kInvalidPair) state.current = static_cast<unsigned>(pair);
    const unsigned t = key.data[state.cursor] ^ state.current;
    if (++state.cursor == key.period) state.cursor = 0;
    const unsigned byte = t > state.previous ? t - state.previous : t + 255 - state.previous;
    // Text bytes 0 and 255 share their cipher values; 0 would only appear
    // after a cipher value of 255, and choosing 255 there as everywhere else
    // keeps every text byte 1..255 intact.
    out[i] = static_cast<unsigned char>(byte == 0 ? 255 : byte);
    state.previous = state.current;
  }
}

namespace {

// The 16-pair kernels of this build: SSE2 on x86, WebAssembly SIMD in the
// WebAssembly build (never both).
#if defined(VARNOK_HAVE_X86_SIMD)
constexpr auto DecodeBlocks16 = DecodeBlocksSse2;
constexpr auto DecodeTail16 = DecodeTailSse2;
constexpr auto DecodeLastBlock16 = DecodeLastBlockSse2;
#elif defined(VARNOK_HAVE_WASM_SIMD)
constexpr auto DecodeBlocks16 = DecodeBlocksWasm;
constexpr auto DecodeTail16 = DecodeTailWasm;
constexpr auto DecodeLastBlock16 = DecodeLastBlockWasm;
#endif

}  // namespace

void DecodeBlocks(DecodePath path, const char* pairs, std::size_t count, const KeyRing& ring,
                  DecodeState& state, unsigned char* dst) noexcept {
  std::size_t done = 0;
#if defined(VARNOK_HAVE_X86_SIMD) || defined(VARNOK_HAVE_WASM_SIMD)
#ifdef VARNOK_HAVE_X86_SIMD
  // Whatever AVX2 leaves may still hold a 16-pair block.
  if (path == DecodePath::kAvx2 && count >= kAvx2Block) {
    done = DecodeBlocksAvx2(pairs, count, ring, state, dst);
  }
#endif
  if (path != DecodePath::kPlain) {
    if (count - done >= kSse2Block) {
      done += DecodeBlocks16(pairs + 2 * done, count - done, ring, state, dst + done);
    }
    if (count > done) {
      const std::size_t tail = count - done;
      if (done >= kSse2Block) {
        // The last 16 pairs as one block read in place, over the end of the
        // pairs before the tail: they are all two hex digits, so their bytes
        // come out as they already are.
        const std::size_t start = count - kSse2Block;
        const int before = ReadPair(std::string_view(pairs + 2 * (start - 1), 2));
        const std::size_t back = kSse2Block - tail;
        const std::size_t cursor =
            state.cursor >= back ? state.cursor - back : state.cursor + ring.period - back;
        unsigned last = 0;
        if (before != kInvalidPair &&
            DecodeLastBlock16(pairs + 2 * start, static_cast<unsigned>(before), cursor, ring,
                              dst + start, last)) {
          state.previous = last;
          state.current = last;
          state.cursor += tail;
          if (state.cursor >= ring.period) state.cursor -= ring.period;
          return;
        }
      }
      DecodeTail16(pairs + 2 * done, tail, ring, state, dst + done);
      return;
    }
  }
#else
  (void)path;
#endif
  DecodePairsPlain(pairs + 2 * done, count - done, ring, state, dst + done);
}

void DecodeAfterSeed(DecodePath path, std::string_view cipherText, std::string_view key,
                     unsigned seed, unsigned char* dst) noexcept {
  const std::size_t length = cipherText.size();
  const std::size_t count = DecodedLength(length);
  if (count == 0) return;
  DecodeState state{seed, 0, 0};
  const std::string_view effective = EffectiveKey(key);

  if (length == 3) {
    // A digit followed by a zero byte reads as that digit alone, as does a
    // digit at the end.
    const std::array<char, 2> pair{cipherText[2], '\0'};
    const auto* k = reinterpret_cast<const unsigned char*>(effective.data());
    DecodePairsPlain(pair.data(), 1, {k, effective.size(), effective.size()}, state, dst);
    return;
  }

  const char* pairs = cipherText.data() + 2;
  if (path == DecodePath::kPlain || count < kSmallestBlocks) {
    const auto* k = reinterpret_cast<const unsigned char*>(effective.data());
    DecodePairsPlain(pairs, count, {k, effective.size(), effective.size()}, state, dst);
    return;
  }
  const StackRing ring(effective, BlockReach(count));
  DecodeBlocks(path, pairs, count, ring.ring(), state, dst);
}

}  // namespace detail

std::size_t DecodedLength(std::size_t cipherTextLength) noexcept {
  // A lone seed pair is the empty text. Three characters hold a one-digit
  // pair; otherwise each full pair is one byte and an odd last character is
  // never read.
  if (cipherTextLength <= 2) return 0;
  return cipherTextLength == 3 ? 1 : (cipherTextLength - 2) / 2;
}

bool DecodeTextIntoNoThrow(std::string_view cipherText, std::string_view key,
                           std::span<char> out) noexcept {
  const int seed = detail::ReadPair(cipherText.substr(0, 2));
  if (seed == detail::kInvalidPair) return false;
  detail::DecodeAfterSeed(detail::BestDecodePath(), cipherText, key, static_cast<unsigned>(seed),
                          reinterpret_cast<unsigned char*>(out.data()));
  return true;
}

}  // namespace varnok
