#include "batch_bench.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/batch.hpp"
#include "varnok/chunked.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok::bench {
namespace {

// The items' bytes one after another, views of them, and their cipher texts.
struct ShortItems {
  std::string textBytes;
  std::vector<std::string_view> texts;
  std::string cipherBytes;
  std::vector<std::string_view> ciphers;
};

const ShortItems& Items(std::string_view key) {
  // Built once, on the first call, with that call's key. Later calls get the same items whatever
  // key they pass, so callers must agree on one key.
  static const ShortItems items = [key] {
    ShortItems made;
    std::mt19937 rng(40);
    std::vector<std::size_t> sizes(kShortItems);
    std::size_t total = 0;
    for (std::size_t& size : sizes) {
      size = 6 + rng() % 35;
      total += size;
    }
    // The buffer reaches its full size before views are taken, because a later reallocation would
    // leave them dangling.
    made.textBytes.resize(total);
    for (char& c : made.textBytes) c = static_cast<char>(rng() & 0xFF);
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
      made.texts.emplace_back(made.textBytes.data() + at, size);
      at += size;
    }
    // Each cipher text takes two characters for its seed and two per byte, so this is the exact
    // total.
    made.cipherBytes.reserve(2 * total + 2 * kShortItems);
    // Only lengths are noted while cipherBytes is being appended to; the views are made once its
    // storage has stopped changing.
    std::vector<std::size_t> lengths;
    for (const std::string_view text : made.texts) {
      const std::string cipher = EncodeTextWithSeed(text, key, static_cast<std::uint8_t>(rng()));
      made.cipherBytes += cipher;
      lengths.push_back(cipher.size());
    }
    at = 0;
    for (const std::size_t length : lengths) {
      made.ciphers.emplace_back(made.cipherBytes.data() + at, length);
      at += length;
    }
    return made;
  }();
  return items;
}

void Run(benchmark::State& state, const std::vector<std::string_view>& items, bool encode,
         bool batch, std::string_view key) {
  std::size_t total = 0;
  // A false result means there is no usable total, so the row is reported as an error before
  // anything is allocated.
  const bool sized = encode ? EncodedBatchLength(items, total) : DecodedBatchLength(items, total);
  if (!sized) {
    state.SkipWithError("the batch does not fit");
    return;
  }
  std::string out(total, '\0');
  std::vector<ItemResult> results(items.size());
  for (auto _ : state) {
    if (batch) {
      const bool done = encode ? EncodeBatchInto(items, key, out, results)
                               : DecodeBatchInto(items, key, out, results);
      benchmark::DoNotOptimize(done);
    } else {
      // The one-item path restarts at the front of the buffer on each iteration and packs results
      // back to back, so it writes the same amount as a batch call.
      char* at = out.data();
      for (const std::string_view item : items) {
        if (encode) {
          // A 16-byte item takes 2 + 32 = 34 characters.
          const std::size_t n = 2 + 2 * item.size();
          EncodeTextIntoNoThrow(item, key, std::span(at, n));
          at += n;
        } else {
          const std::size_t n = DecodedLength(item.size());
          benchmark::DoNotOptimize(DecodeTextIntoNoThrow(item, key, std::span(at, n)));
          at += n;
        }
      }
    }
    benchmark::ClobberMemory();
  }
  // The rate is items per second and the inversion makes it seconds per item: 2,000,000 items in
  // 20 ms give 1e-8, which is 10 ns.
  state.counters["ns/item"] = benchmark::Counter(
      static_cast<double>(items.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

void RegisterBatchBenchmarks(std::string_view key) {
  for (const bool encode : {true, false}) {
    for (const bool batch : {false, true}) {
      const std::string name = std::string("many/") + (encode ? "encode/" : "decode/") +
                               (batch ? "batch" : "one-item") + "/2M-short";
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
        // Fetched inside the body but ahead of the timing loop, so building the items is not timed
        // and is skipped when a filter excludes these rows.
        const ShortItems& items = Items(key);
        Run(s, encode ? items.texts : items.ciphers, encode, batch, key);
      })->Unit(benchmark::kMillisecond);
    }
  }
}

void RegisterChunkedBenchmarks(std::string_view key) {
  constexpr std::size_t kBytes = std::size_t{64} << 20;
  // Static, so the closures below can use it without capturing a 64 MiB copy. It is never freed,
  // so no destructor runs at exit.
  static const std::string& text = *new std::string([] {
    std::string made(kBytes, '\0');
    std::mt19937 rng(64);
    for (char& c : made) c = static_cast<char>(rng() & 0xFF);
    return made;
  }());
  benchmark::RegisterBenchmark(
      "chunked/serial/64MiB",
      [key](benchmark::State& s) {
        std::string out(EncodedLength(kBytes), '\0');
        for (auto _ : s) {
          EncodeTextIntoNoThrow(text, key, out);
          benchmark::ClobberMemory();
        }
        s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBytes));
      })
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  for (const unsigned threads : kChunkThreads) {
    const std::string name = "chunked/threads:" + std::to_string(threads) + "/64MiB";
    benchmark::RegisterBenchmark(
        name.c_str(),
        [key, threads](benchmark::State& s) {
          std::string out(EncodedLength(kBytes), '\0');
          for (auto _ : s) {
            EncodeTextChunkedInto(text, key, out, threads);
            benchmark::ClobberMemory();
          }
          s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * kBytes));
        })
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
}

void RegisterItemThreadsBenchmarks(std::string_view key) {
  for (const int threads : {1, 8}) {
    const std::string name = threads == 1 ? "items/encode/1-thread" : "items/encode/8-threads";
    benchmark::RegisterBenchmark(name.c_str(),
                                 [key](benchmark::State& s) {
                                   const std::string text(16, 'x');
                                   std::array<char, 34> out{};
                                   for (auto _ : s) {
                                     for (std::size_t i = 0; i < kItemsPerIteration; ++i) {
                                       EncodeTextIntoNoThrow(text, key, out);
                                       benchmark::ClobberMemory();
                                     }
                                   }
                                 })
        ->Threads(threads)
        ->UseRealTime();
  }
}

}  // namespace varnok::bench
