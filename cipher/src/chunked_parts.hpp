// The chunked encoder's parts that take a chosen processor path or seed:
// what ChunkedEncoder and EncodeTextChunkedInto run, and what the tests'
// seams call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "key_ring.hpp"
#include "varnok/chunked.hpp"
#include "varnok/testing.hpp"

namespace varnok::detail {

// ChunkedEncoder::Scan through `path` (which must run here) with `ring`.
[[nodiscard]] ChunkedEncoder::ScanResult ScanChunk(DecodePath path, const KeyRing& ring,
                                                   std::string_view chunk, std::size_t offset,
                                                   std::span<char> out) noexcept;

// The chunked encoding of `text` under `seed` into `out` (exactly
// EncodedLength(text.size()) characters) on up to `threads` threads (0: one
// per core), in chunks of `chunkSize` bytes (0: a size chosen for the text).
// Throws std::bad_alloc and std::system_error.
void EncodeChunked(std::string_view text, std::string_view key, std::uint8_t seed,
                   std::span<char> out, unsigned threads, std::size_t chunkSize);

}  // namespace varnok::detail
