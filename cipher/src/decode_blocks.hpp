// What the decoder's block kernels share with the plain decoder. The kernels
// are compiled with extra instruction sets, so this header holds no inline
// function and they call none of those in key_ring.hpp: a copy built for AVX2
// could otherwise be the one the linker keeps for everyone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "key_ring.hpp"
#include "varnok/testing.hpp"

namespace varnok::detail {

// Pairs in an SSE2 (or WebAssembly SIMD) block and in an AVX2 block.
constexpr std::size_t kSse2Block = 16;
constexpr std::size_t kAvx2Block = 32;
// Fewer pairs than this are read one at a time; from here on, what the
// blocks leave is read as one more block padded on the stack.
constexpr std::size_t kSmallestBlocks = 4;
// How far into the key ring decoding `count` pairs may read, the padded
// block included.
constexpr std::size_t BlockReach(std::size_t count) noexcept { return count + kSse2Block - 1; }

// Where decoding stands between two pairs.
struct DecodeState {
  unsigned previous;   // the value the next byte is taken against
  unsigned current;    // the last readable value pair's value (0 before any)
  std::size_t cursor;  // key ring position of the next pair
};

// The `count` key bytes from ring position `cursor` on, wrapping at the
// period, into out[0..count): for a block whose key bytes cannot be read in
// place.
void GatherKeyBytes(const KeyRing& key, std::size_t cursor, unsigned char* out,
                    std::size_t count) noexcept;

// Decodes `count` whole pairs (2 * count characters at `pairs`) one at a time
// with the lenient rules, into out[0..count).
void DecodePairsPlain(const char* pairs, std::size_t count, const KeyRing& key, DecodeState& state,
                      unsigned char* out) noexcept;

// Decode whole blocks (16 pairs for SSE2, 32 for AVX2) while one is left
// and return how many pairs they covered. A block with anything but hex
// digits goes through DecodePairsPlain, so the result is the same.
// key.period must be at least the block size.
std::size_t DecodeBlocksSse2(const char* pairs, std::size_t count, const KeyRing& key,
                             DecodeState& state, unsigned char* out) noexcept;
std::size_t DecodeBlocksAvx2(const char* pairs, std::size_t count, const KeyRing& key,
                             DecodeState& state, unsigned char* out) noexcept;
// The same 16-pair blocks with WebAssembly SIMD, in the WebAssembly build.
std::size_t DecodeBlocksWasm(const char* pairs, std::size_t count, const KeyRing& key,
                             DecodeState& state, unsigned char* out) noexcept;

// Decodes the last `count` pairs, 0 < count < 16, as one SSE2 block over a
// copy padded on the stack, or through DecodePairsPlain when one of them is
// not two hex digits. key.period must be at least the block size, and the
// key readable to cursor + 16 or wrapping before it.
void DecodeTailSse2(const char* pairs, std::size_t count, const KeyRing& key, DecodeState& state,
                    unsigned char* out) noexcept;
void DecodeTailWasm(const char* pairs, std::size_t count, const KeyRing& key, DecodeState& state,
                    unsigned char* out) noexcept;

// Decodes exactly 16 pairs at `pairs`, the first taken against `previous`,
// with key bytes from `cursor`, into out[0..16) and sets `last` to the last
// pair's value; or, when a character is not a hex digit, writes nothing and
// returns false.
bool DecodeLastBlockSse2(const char* pairs, unsigned previous, std::size_t cursor,
                         const KeyRing& key, unsigned char* out, unsigned& last) noexcept;
bool DecodeLastBlockWasm(const char* pairs, unsigned previous, std::size_t cursor,
                         const KeyRing& key, unsigned char* out, unsigned& last) noexcept;

// Decodes `count` whole pairs at `pairs` through `path`'s block kernels, and
// what they leave as one padded block, or one pair at a time on the plain
// path. `ring` must be readable to BlockReach(count) or wrap before it.
void DecodeBlocks(DecodePath path, const char* pairs, std::size_t count, const KeyRing& ring,
                  DecodeState& state, unsigned char* dst) noexcept;

// The text of `cipherText` after its seed, whose value is `seed`:
// DecodedLength(cipherText.size()) bytes at `dst`.
void DecodeAfterSeed(DecodePath path, std::string_view cipherText, std::string_view key,
                     unsigned seed, unsigned char* dst) noexcept;

}  // namespace varnok::detail
