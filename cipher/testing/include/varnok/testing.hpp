// Seams into the cipher for its tests, benchmarks and fuzzers: deterministic
// pieces of EncodeText, and each decoder path. Not installed: nothing here is
// part of what users may rely on, and any of it may change.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "varnok/batch.hpp"
#include "varnok/chunked.hpp"
#include "varnok/cipher.hpp"

namespace varnok {

// EncodeText with the seed given instead of drawn.
[[nodiscard]] std::string EncodeTextWithSeed(std::string_view text, std::string_view key,
                                             std::uint8_t seed);

// The seed a draw gives when the generator has just been set to `state`.
// Each of the 256 values comes from exactly 2^24 of the 2^32 states.
[[nodiscard]] std::uint8_t SeedFromState(std::uint32_t state) noexcept;

// A clock that the seed generator reads in place of the platform's counter,
// for every thread, until it is set back with nullptr. Varnok.dll's
// generator (linked into a test in place of the library's) is set from it
// at every draw, so equal readings give equal seeds, SeedFromState(reading);
// the library's own per-thread generators read it only when a thread's is
// first seeded.
using SeedClock = std::uint32_t (*)() noexcept;
void SetSeedClock(SeedClock clock) noexcept;

// The decoder's implementations: one pair at a time, or blocks of pairs with
// SSE2 or AVX2 on x86, or WebAssembly SIMD in the WebAssembly build (a block
// holding anything but hex digits is read one pair at a time). All give the
// same results; DecodeText uses the fastest one here.
enum class DecodePath { kPlain, kSse2, kAvx2, kWasmSimd };

// Whether this build and processor can run `path`.
[[nodiscard]] bool DecodePathAvailable(DecodePath path) noexcept;

// DecodeText through `path`. Throws std::invalid_argument when the path is not
// available, and otherwise exactly what DecodeText throws.
[[nodiscard]] std::string DecodeTextWith(DecodePath path, std::string_view cipherText,
                                         std::string_view key);

// The batch calls through `path` (its lanes: AVX2, SSE2 or WebAssembly SIMD; kPlain: one item
// at a time). EncodeBatchWith draws its seeds as from a clock that read
// `clockReading`: item k's seed is SeedFromState of the state k generator
// steps after it. Both are false where EncodeBatchInto and DecodeBatchInto
// are, and when the path is not available.
[[nodiscard]] bool EncodeBatchWith(DecodePath path, std::uint32_t clockReading,
                                   std::span<const std::string_view> texts, std::string_view key,
                                   std::span<char> out, std::span<ItemResult> results) noexcept;
[[nodiscard]] bool DecodeBatchWith(DecodePath path, std::span<const std::string_view> cipherTexts,
                                   std::string_view key, std::span<char> out,
                                   std::span<ItemResult> results) noexcept;

// EncodeTextChunkedInto with the seed given, into a new string, cut into
// chunks of `chunkSize` bytes (0: the size it would choose).
[[nodiscard]] std::string EncodeTextChunkedWithSeed(std::string_view text, std::string_view key,
                                                    std::uint8_t seed, unsigned threads,
                                                    std::size_t chunkSize);

// ChunkedEncoder(key).Scan through `path`, which must be available here.
// Throws std::bad_alloc.
[[nodiscard]] ChunkedEncoder::ScanResult ScanChunkWith(DecodePath path, std::string_view key,
                                                       std::string_view chunk, std::size_t offset,
                                                       std::span<char> out);

}  // namespace varnok
