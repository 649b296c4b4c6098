// One long text on several threads: the chunked encoder's passes run by
// std::thread workers, each chunk's pieces written in place.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "chunked_parts.hpp"
#include "format.hpp"
#include "seed.hpp"
#include "varnok/chunked.hpp"
#include "varnok/thread_count.hpp"

// The win32 thread model of mingw-w64's GCC 12 has no std::thread; what is
// built with it encodes on the calling thread.
#if !defined(__GLIBCXX__) || defined(_GLIBCXX_HAS_GTHREADS)
#include <thread>
#define VARNOK_HAVE_STD_THREAD 1
#endif

namespace varnok {
namespace {

// A chunk's scan costs the time of a few hundred kilobytes; chunks much
// larger than that keep it small beside their serial part.
constexpr std::size_t kMinChunk = std::size_t{4} << 20;

unsigned ThreadsFor(unsigned threads) {
#ifdef VARNOK_HAVE_STD_THREAD
  return ThreadCount(threads, std::numeric_limits<unsigned>::max());
#else
  (void)threads;
  return 1;
#endif
}

// Runs task(0..count) on up to `threads` threads, the calling one included.
void RunAll(unsigned threads, std::size_t count, const std::function<void(std::size_t)>& task) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
#ifdef VARNOK_HAVE_STD_THREAD
  std::vector<std::jthread> workers;
  const std::size_t extra = std::min<std::size_t>(threads, count) - (count > 0 ? 1 : 0);
  workers.reserve(extra);
  for (std::size_t i = 0; i < extra; ++i) workers.emplace_back(work);
#else
  (void)threads;
#endif
  work();
}

}  // namespace

void detail::EncodeChunked(std::string_view text, std::string_view key, std::uint8_t seed,
                           std::span<char> out, unsigned threadsWanted, std::size_t chunkSize) {
  const unsigned threads = ThreadsFor(threadsWanted);
  const std::size_t n = text.size();
  if (chunkSize == 0) chunkSize = std::max(kMinChunk, n / threads + 1);
  const std::size_t chunks = n == 0 ? 1 : (n - 1) / chunkSize + 1;
  std::memcpy(out.data(), &detail::kHexPairs[std::size_t{2} * seed], 2);
  const ChunkedEncoder encoder(key);
  const auto chunkAt = [&](std::size_t i) { return text.substr(i * chunkSize, chunkSize); };
  const auto outAt = [&](std::size_t i) {
    return out.subspan(2 + 2 * i * chunkSize, 2 * chunkAt(i).size());
  };

  // First every chunk but the first scanned, and the first encoded whole.
  std::vector<ChunkedEncoder::ScanResult> scans(chunks);
  std::uint8_t firstEnd = 0;
  RunAll(threads, chunks, [&](std::size_t i) {
    if (i == 0) {
      firstEnd = encoder.Finish(chunkAt(0), 0, scans[0], seed, outAt(0));
    } else {
      scans[i] = encoder.Scan(chunkAt(i), i * chunkSize, outAt(i));
    }
  });
  // Then the start of each chunk, in order: a converged chunk's end is
  // known, one that did not converge is encoded here from its start.
  std::vector<std::uint8_t> starts(chunks, seed);
  std::uint8_t value = firstEnd;
  for (std::size_t i = 1; i < chunks; ++i) {
    starts[i] = value;
    value = scans[i].converged
                ? scans[i].end
                : encoder.Finish(chunkAt(i), i * chunkSize, scans[i], value, outAt(i));
  }
  // Last the prefixes of the converged chunks.
  RunAll(threads, chunks - 1, [&](std::size_t k) {
    const std::size_t i = k + 1;
    if (scans[i].converged)
      (void)encoder.Finish(chunkAt(i), i * chunkSize, scans[i], starts[i], outAt(i));
  });
}

void EncodeTextChunkedInto(std::string_view text, std::string_view key, std::span<char> out,
                           unsigned threads) {
  if (out.size() != EncodedLength(text.size())) {
    throw std::invalid_argument(
        "EncodeTextChunkedInto: the buffer must hold exactly 2 + 2m characters");
  }
  detail::EncodeChunked(text, key, detail::DrawSeed(), out, threads, 0);
}

}  // namespace varnok
