// Varnok in chunks: one long text encoded on several cores, byte for byte
// what EncodeText gives.
//
// Each encoder step maps the 256 possible chain values onto 255, so the
// chains that start from every value meet after a while (on random text,
// within some hundreds of kilobytes). From there on a chunk's cipher text and
// its end value do not depend on where it started: a chunk can be encoded
// before the one ahead of it, and only its short prefix waits for the true
// start. A chunk whose chains never meet (an all-zero text, for one) is
// encoded from its true start, in order.
//
// The pieces, for a caller with threads of its own:
//
//   varnok::ChunkedEncoder encoder(key);
//   scans[i] = encoder.Scan(chunk_i, offset_i, out_i);      // i >= 1, any order, any thread
//   start = seed;                                            // then in order:
//   for each chunk i: starts[i] = start;
//     start = i > 0 && scans[i].converged ? scans[i].end
//                                         : encoder.Finish(chunk_i, offset_i, scans[i], start,
//                                         out_i);
//   encoder.Finish(chunk_i, offset_i, scans[i], starts[i], out_i);  // converged i, any order, any
//   thread
//
// where out_i is the chunk's part of the cipher text: 2 * chunk_i.size()
// characters from character 2 + 2 * offset_i; the seed pair comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {

class ChunkedEncoder {
 public:
  // Throws std::bad_alloc. An empty key means FallbackKey().
  explicit ChunkedEncoder(std::string_view key);

  // What the first pass over a chunk found.
  struct ScanResult {
    // The chains from every start value met inside the chunk.
    bool converged = false;
    // Bytes at the chunk's start whose pairs depend on its start value; the
    // pairs after them are written. The whole chunk when not converged.
    std::size_t prefix = 0;
    // The chain value after the chunk's last byte, when converged.
    std::uint8_t end = 0;
  };

  // First pass over a chunk that does not begin the text: `chunk` is the
  // text's bytes from `offset` on, `out` holds 2 * chunk.size() characters.
  // Writes the pairs that do not depend on the start value. A chunk is given
  // up as not converging after kScanLimit bytes. Safe to call from several
  // threads at once.
  [[nodiscard]] ScanResult Scan(std::string_view chunk, std::size_t offset,
                                std::span<char> out) const noexcept;

  // Second pass: writes the pairs of the chunk's first scan.prefix bytes
  // (all of them for a chunk never scanned, whose ScanResult is default)
  // onward from `start`, the chain value before the chunk (the seed, for
  // the chunk at offset 0), and returns the chain value after the chunk.
  // `out` holds 2 * chunk.size() characters, as for Scan.
  [[nodiscard]] std::uint8_t Finish(std::string_view chunk, std::size_t offset,
                                    const ScanResult& scan, std::uint8_t start,
                                    std::span<char> out) const noexcept;

  // How far Scan looks for the chains to meet.
  static constexpr std::size_t kScanLimit = std::size_t{1} << 20;

 private:
  detail::HeldKey key_;
};

// EncodeText(text, key) into `out`, which must hold exactly
// EncodedLength(text.size()) characters, under one fresh seed, on up to
// `threads` threads (0: ThreadCount's one per core). Texts too short to
// gain from it are encoded on the calling thread.
// Throws std::invalid_argument when `out` is the wrong size, std::bad_alloc,
// and std::system_error when a thread cannot be started.
void EncodeTextChunkedInto(std::string_view text, std::string_view key, std::span<char> out,
                           unsigned threads);

}  // namespace varnok
