// Times EncodeText and DecodeText against the baselines in one run and prints
// the ratios that matter, with medians over repetitions. The full per-run
// data goes wherever --benchmark_out says; the ratio table goes to stdout and,
// with --varnok_table_out=FILE, to FILE as JSON.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "baselines.hpp"
#include "batch_bench.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

#ifdef VARNOK_TOOL_PATH
#include "tool_runner.hpp"
#endif
#ifdef VARNOK_BENCH_CAPI
#include "capi_bench.hpp"
#endif

// Every allocation in the process is counted, so that a benchmark can report
// how many one call makes. Counting is the only change to operator new.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// GCC 12, inlining these into the standard containers, can take the memory
// for something other than this operator new's malloc, and warns.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using varnok::bench::CallFloor;
using varnok::bench::Chain;
using varnok::bench::HexFloor;
using varnok::bench::NaiveDecode;
using varnok::bench::NaiveEncode;

constexpr std::string_view kKey = "benchmark key";
constexpr std::uint8_t kSeed = 0x5A;

struct Size {
  std::size_t bytes;
  const char* label;
};
constexpr Size kSizes[] = {{16, "16B"}, {1024, "1KiB"}, {1 << 20, "1MiB"}, {64 << 20, "64MiB"}};
// Text bytes per piece for the streaming objects.
constexpr std::size_t kPiece = 64 << 10;
// The naive baselines take seconds at 64 MiB and are only compared at 1 MiB.
constexpr std::size_t kNaiveMax = 1 << 20;

// Random text and its cipher text, made once per size and kept for the run.
struct Inputs {
  std::string text;
  std::string cipher;
};

const Inputs& InputsFor(std::size_t bytes) {
  static std::map<std::size_t, std::unique_ptr<Inputs>> cache;
  auto& slot = cache[bytes];
  if (!slot) {
    slot = std::make_unique<Inputs>();
    std::mt19937 rng(static_cast<std::uint32_t>(bytes));
    slot->text.resize(bytes);
    // No line breaks, so that the same text is also one line for the tool.
    for (char& c : slot->text) {
      c = static_cast<char>(rng() & 0xFF);
      if (c == '\n' || c == '\r') c = ' ';
    }
    slot->cipher = varnok::EncodeTextWithSeed(slot->text, kKey, kSeed);
  }
  return *slot;
}

// Runs `body` in the timing loop and records bytes and allocations per call.
template <typename Body>
void Measure(benchmark::State& state, std::size_t bytes, Body body) {
  const std::size_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) body();
  const std::size_t count = allocations.load(std::memory_order_relaxed) - before;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kAvgIterations);
}

// Every contestant computes the cipher, or its ratio means nothing: each is
// checked against the reference model on the 1 KiB inputs before any timing.
bool AllComputeTheCipher() {
  const Inputs& in = InputsFor(1024);
  const std::string cipher = varnok::reference::Encode(in.text, kKey, kSeed);
  const varnok::reference::Decoded text = varnok::reference::Decode(cipher, kKey);
  const std::pair<const char*, bool> checks[] = {
      {"the benchmark's cipher text", in.cipher == cipher},
      {"EncodeText", varnok::EncodeTextWithSeed(in.text, kKey, kSeed) == cipher},
      {"DecodeText", !text.failed && varnok::DecodeText(cipher, kKey) == text.value},
      {"the naive encoder", NaiveEncode(in.text, kKey, kSeed) == cipher},
      {"the naive decoder", NaiveDecode(cipher, kKey) == text.value},
  };
  bool all = true;
  for (const auto& [what, agrees] : checks) {
    if (!agrees) std::fprintf(stderr, "cipher_bench: %s differs from the reference model\n", what);
    all = all && agrees;
  }
  return all;
}

void RegisterAll() {
  // First, beside the 16-byte calls it is compared with, before the large
  // benchmarks have changed the state of the heap.
  benchmark::RegisterBenchmark("call_floor/16B", [](benchmark::State& s) {
    Measure(s, 16, [] { benchmark::DoNotOptimize(CallFloor(varnok::EncodedLength(16))); });
  });
  for (const Size& size : kSizes) {
    const std::size_t n = size.bytes;
    const std::string label = size.label;
    benchmark::RegisterBenchmark(("encode/varnok/" + label).c_str(), [n](benchmark::State& s) {
      const Inputs& in = InputsFor(n);
      Measure(s, n, [&] { benchmark::DoNotOptimize(varnok::EncodeText(in.text, kKey)); });
    });
    benchmark::RegisterBenchmark(("encode/chain/" + label).c_str(), [n](benchmark::State& s) {
      const Inputs& in = InputsFor(n);
      std::vector<std::uint8_t> out(n);
      std::vector<std::uint8_t> keyStream(n);
      for (std::size_t i = 0; i < n; ++i) keyStream[i] = kKey[i % kKey.size()];
      Measure(s, n, [&] {
        Chain(in.text, keyStream.data(), kSeed, out.data());
        benchmark::ClobberMemory();
      });
    });
    benchmark::RegisterBenchmark(("decode/varnok/" + label).c_str(), [n](benchmark::State& s) {
      const Inputs& in = InputsFor(n);
      Measure(s, n, [&] { benchmark::DoNotOptimize(varnok::DecodeText(in.cipher, kKey)); });
    });
    benchmark::RegisterBenchmark(("decode/hex_floor/" + label).c_str(), [n](benchmark::State& s) {
      const Inputs& in = InputsFor(n);
      std::vector<std::uint8_t> out(n);
      Measure(s, n, [&] {
        HexFloor(in.cipher.data() + 2, n, out.data());
        benchmark::ClobberMemory();
      });
    });
    if (n <= kNaiveMax) {
      benchmark::RegisterBenchmark(("encode/naive/" + label).c_str(), [n](benchmark::State& s) {
        const Inputs& in = InputsFor(n);
        Measure(s, n, [&] { benchmark::DoNotOptimize(NaiveEncode(in.text, kKey, kSeed)); });
      });
      benchmark::RegisterBenchmark(("decode/naive/" + label).c_str(), [n](benchmark::State& s) {
        const Inputs& in = InputsFor(n);
        Measure(s, n, [&] { benchmark::DoNotOptimize(NaiveDecode(in.cipher, kKey)); });
      });
    }
  }
  // The streaming objects, made once and reused for every call as the tool
  // does per item: 16 bytes into a buffer on the stack, and 1 MiB in 64 KiB
  // pieces.
  for (const Size& size : {kSizes[0], kSizes[2]}) {
    const std::size_t n = size.bytes;
    const std::string label = size.label;
    benchmark::RegisterBenchmark(("encode/stream/" + label).c_str(), [n](benchmark::State& s) {
      const Inputs& in = InputsFor(n);
      varnok::Encoder encoder(kKey);
      std::vector<char> out(2 + 2 * std::min(n, kPiece));
      Measure(s, n, [&] {
        encoder.Start(out);
        for (std::size_t at = 0; at < n; at += kPiece) {
          const std::string_view piece = std::string_view(in.text).substr(at, kPiece);
          (void)encoder.Update(piece, std::span(out).subspan(2));
          benchmark::ClobberMemory();
        }
      });
    });
    benchmark::RegisterBenchmark(("decode/stream/" + label).c_str(), [n](benchmark::State& s) {
      const Inputs& in = InputsFor(n);
      varnok::Decoder decoder(kKey);
      std::vector<char> out(varnok::Decoder::MaxUpdateSize(2 * std::min(n, kPiece)) + 2);
      Measure(s, n, [&] {
        decoder.Start();
        for (std::size_t at = 0; at < in.cipher.size(); at += 2 * kPiece) {
          const std::string_view piece = std::string_view(in.cipher).substr(at, 2 * kPiece);
          (void)decoder.Update(piece, out);
          benchmark::ClobberMemory();
        }
        (void)decoder.Finish(out);
      });
    });
  }
#ifdef VARNOK_BENCH_CAPI
  // 16 bytes into a buffer on the stack, through the C ABI and through the
  // C++ core's own buffer calls: the ABI's cost per call is the difference.
  varnok::bench::RegisterCapiBenchmarks(InputsFor(16).text, InputsFor(16).cipher, kKey);
#endif
  // The canonical-form check that a strict decode adds, on clean cipher text.
  benchmark::RegisterBenchmark("check/varnok/1MiB", [](benchmark::State& s) {
    const Inputs& in = InputsFor(1 << 20);
    Measure(s, 1 << 20, [&] { benchmark::DoNotOptimize(varnok::CheckCanonical(in.cipher)); });
  });
  // Many short items: the batch calls against one call per item.
  varnok::bench::RegisterBatchBenchmarks(kKey);
  // One long item in chunks on several threads, against the serial encoder.
  varnok::bench::RegisterChunkedBenchmarks(kKey);
  // Many threads encoding item by item, each drawing a seed per item.
  varnok::bench::RegisterItemThreadsBenchmarks(kKey);
#ifdef VARNOK_TOOL_PATH
  // The whole tool, start to exit, beside basenc on the same files.
  varnok::bench::RegisterToolBenchmarks(VARNOK_TOOL_PATH, VARNOK_BASENC_PATH, kKey,
                                        [](bool cipher) -> const std::string& {
                                          const Inputs& in = InputsFor(64 << 20);
                                          return cipher ? in.cipher : in.text;
                                        });
#endif
}

// Collects the CPU time per iteration of every repetition, printing nothing
// but progress; the summary comes from the medians afterwards.
class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& /*context*/) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      Series& series = series_[run.run_name.function_name];
      const auto iterations = static_cast<double>(run.iterations);
      series.seconds.push_back(run.cpu_accumulated_time / iterations);
      series.wallSeconds.push_back(run.real_accumulated_time / iterations);
      const auto allocs = run.counters.find("allocs");
      if (allocs != run.counters.end())
        series.allocs = std::max(series.allocs, allocs->second.value);
    }
    std::fputc('.', stderr);
  }
  void Finalize() override { std::fputc('\n', stderr); }

  // Median CPU seconds per call, or a negative value when `name` did not run.
  [[nodiscard]] double Median(const std::string& name) const {
    const auto it = series_.find(name);
    return it == series_.end() ? -1 : MedianOf(it->second.seconds);
  }
  // The same in elapsed time, for figures that include other processes.
  [[nodiscard]] double MedianWall(const std::string& name) const {
    const auto it = series_.find(name);
    return it == series_.end() ? -1 : MedianOf(it->second.wallSeconds);
  }
  [[nodiscard]] static double MedianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 == 1 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
  }
  [[nodiscard]] double Allocs(const std::string& name) const {
    const auto it = series_.find(name);
    return it == series_.end() ? -1 : it->second.allocs;
  }
  [[nodiscard]] std::size_t Repetitions(const std::string& name) const {
    const auto it = series_.find(name);
    return it == series_.end() ? 0 : it->second.seconds.size();
  }

 private:
  struct Series {
    std::vector<double> seconds;
    std::vector<double> wallSeconds;
    double allocs = 0;
  };
  std::map<std::string, Series> series_;
};

struct Figure {
  std::string name;
  double value;  // negative: not measured in this run
  std::string unit;
  std::string target;
  bool met;
};

// What a figure reads from the medians.
enum class Reading {
  kCpuRatio,        // CPU time of `of` over that of `over`
  kWallRatio,       // the same in elapsed time, for runs of other processes
  kGrowthPerByte,   // cost per byte of group `of` at 64 MiB over that at 1 MiB
  kNsPerShortItem,  // CPU time of `of` per item of the short-item runs
  kWallNsPer64MiB,  // elapsed time of `of` per byte of its 64 MiB
};
enum class Bound { kAtLeast, kAtMost, kContext };

struct Target {
  const char* name;  // two leading spaces: context for the figure above
  Reading reading;
  const char* of;
  const char* over;  // the baseline of a ratio, else nullptr
  Bound bound;
  double limit;  // for kAtLeast and kAtMost
  // Threads the figure needs: on fewer cores it is not measured.
  unsigned threads = 0;
};

// The speed targets, in the order they are shown.
constexpr Target kTargets[] = {
    {"encode 1MiB: naive / varnok", Reading::kCpuRatio, "encode/naive/1MiB", "encode/varnok/1MiB",
     Bound::kAtLeast, 30},
    {"encode 1MiB: varnok / chain", Reading::kCpuRatio, "encode/varnok/1MiB", "encode/chain/1MiB",
     Bound::kAtMost, 1.2},
    {"decode 1MiB: naive / varnok", Reading::kCpuRatio, "decode/naive/1MiB", "decode/varnok/1MiB",
     Bound::kAtLeast, 100},
    {"decode 1MiB: varnok / hex floor", Reading::kCpuRatio, "decode/varnok/1MiB",
     "decode/hex_floor/1MiB", Bound::kAtMost, 2.0},
    {"encode 16B: varnok / call floor", Reading::kCpuRatio, "encode/varnok/16B", "call_floor/16B",
     Bound::kAtMost, 1.5},
    {"decode 16B: varnok / call floor", Reading::kCpuRatio, "decode/varnok/16B", "call_floor/16B",
     Bound::kAtMost, 1.5},
    {"encode per byte: 64MiB / 1MiB", Reading::kGrowthPerByte, "encode/varnok", nullptr,
     Bound::kAtMost, 1.2},
    {"decode per byte: 64MiB / 1MiB", Reading::kGrowthPerByte, "decode/varnok", nullptr,
     Bound::kAtMost, 1.2},
    // The same growth in the baselines, which allocate nothing: what the
    // memory hierarchy alone adds at 64 MiB.
    {"  chain per byte: 64MiB / 1MiB", Reading::kGrowthPerByte, "encode/chain", nullptr,
     Bound::kContext, 0},
    {"  hex floor per byte: 64MiB / 1MiB", Reading::kGrowthPerByte, "decode/hex_floor", nullptr,
     Bound::kContext, 0},
    {"tool encode 64MiB / EncodeText", Reading::kWallRatio, "tool/encode/64MiB",
     "encode/varnok/64MiB", Bound::kAtMost, 1.3},
    {"tool decode 64MiB / DecodeText", Reading::kWallRatio, "tool/decode/64MiB",
     "decode/varnok/64MiB", Bound::kAtMost, 1.3},
    // The tool against coreutils' basenc --base16 on the same bytes.
    {"tool encode 64MiB / basenc -w0", Reading::kWallRatio, "tool/encode/64MiB",
     "basenc/encode/64MiB", Bound::kAtMost, 1.3},
    {"basenc -d / tool decode 64MiB", Reading::kWallRatio, "basenc/decode/64MiB",
     "tool/decode/64MiB", Bound::kAtLeast, 20},
    {"tool encode 2M short / basenc -w0", Reading::kWallRatio, "tool/encode/2M-short",
     "basenc/encode/2M-short", Bound::kAtMost, 2.0},
    {"basenc -d / tool decode 2M short", Reading::kWallRatio, "basenc/decode/2M-short",
     "tool/decode/2M-short", Bound::kAtLeast, 4},
    // The core alone on the same items, in this process: what the tool's
    // short-item rows cannot go below.
    {"  core alone encode 2M short / basenc", Reading::kWallRatio, "core/encode/2M-short",
     "basenc/encode/2M-short", Bound::kContext, 0},
    {"  basenc -d / core alone decode 2M short", Reading::kWallRatio, "basenc/decode/2M-short",
     "core/decode/2M-short", Bound::kContext, 0},
    // The batch calls on 2,000,000 short items against one call per item,
    // and the cost of an item in each.
    {"  encode 2M short: ns an item, one-item", Reading::kNsPerShortItem,
     "many/encode/one-item/2M-short", nullptr, Bound::kContext, 0},
    {"  encode 2M short: ns an item, batch", Reading::kNsPerShortItem, "many/encode/batch/2M-short",
     nullptr, Bound::kContext, 0},
    {"  decode 2M short: ns an item, one-item", Reading::kNsPerShortItem,
     "many/decode/one-item/2M-short", nullptr, Bound::kContext, 0},
    {"  decode 2M short: ns an item, batch", Reading::kNsPerShortItem, "many/decode/batch/2M-short",
     nullptr, Bound::kContext, 0},
    {"encode 2M short: batch / one-item", Reading::kCpuRatio, "many/encode/batch/2M-short",
     "many/encode/one-item/2M-short", Bound::kAtMost, 0.5},
    {"decode 2M short: batch / one-item", Reading::kCpuRatio, "many/decode/batch/2M-short",
     "many/decode/one-item/2M-short", Bound::kAtMost, 0.8},
    // One 64 MiB text in chunks on several threads, against the serial
    // encoder, in elapsed time.
    {"  encode 64MiB serial: ns a byte", Reading::kWallNsPer64MiB, "chunked/serial/64MiB", nullptr,
     Bound::kContext, 0},
    {"  encode 64MiB chunked, 1 thread: ns a byte", Reading::kWallNsPer64MiB,
     "chunked/threads:1/64MiB", nullptr, Bound::kContext, 0, 1},
    {"  encode 64MiB chunked, 2 threads: ns a byte", Reading::kWallNsPer64MiB,
     "chunked/threads:2/64MiB", nullptr, Bound::kContext, 0, 2},
    {"  encode 64MiB chunked, 4 threads: ns a byte", Reading::kWallNsPer64MiB,
     "chunked/threads:4/64MiB", nullptr, Bound::kContext, 0, 4},
    {"  encode 64MiB chunked, 8 threads: ns a byte", Reading::kWallNsPer64MiB,
     "chunked/threads:8/64MiB", nullptr, Bound::kContext, 0, 8},
    {"encode 64MiB: chunked 1 thread / serial", Reading::kWallRatio, "chunked/threads:1/64MiB",
     "chunked/serial/64MiB", Bound::kAtMost, 1.1},
    {"encode 64MiB: chunked 8 threads / serial", Reading::kWallRatio, "chunked/threads:8/64MiB",
     "chunked/serial/64MiB", Bound::kAtMost, 0.3, 8},
    // Threads encoding item by item: elapsed time per iteration of them all,
    // 8 threads against 1 (an eighth where they share nothing).
    {"encode 16B items: 8 threads / 1 thread", Reading::kWallRatio, "items/encode/8-threads",
     "items/encode/1-thread", Bound::kContext, 0, 8},
    // Streaming against the one-shot calls: per item (16 bytes, the object
    // reused) and per byte (1 MiB in 64 KiB pieces).
    {"encode 16B: Encoder / EncodeText", Reading::kCpuRatio, "encode/stream/16B",
     "encode/varnok/16B", Bound::kAtMost, 1.0},
    {"decode 16B: Decoder / DecodeText", Reading::kCpuRatio, "decode/stream/16B",
     "decode/varnok/16B", Bound::kAtMost, 1.0},
    {"encode 1MiB: Encoder / EncodeText", Reading::kCpuRatio, "encode/stream/1MiB",
     "encode/varnok/1MiB", Bound::kAtMost, 1.1},
    {"decode 1MiB: Decoder / DecodeText", Reading::kCpuRatio, "decode/stream/1MiB",
     "decode/varnok/1MiB", Bound::kAtMost, 1.1},
    // libvarnok.so's C ABI against the same call in C++, both into a buffer.
    {"encode 16B: C ABI / EncodeTextInto", Reading::kCpuRatio, "encode/capi/16B", "encode/into/16B",
     Bound::kAtMost, 1.1},
    {"decode 16B: C ABI / DecodeTextInto", Reading::kCpuRatio, "decode/capi/16B", "decode/into/16B",
     Bound::kAtMost, 1.1},
    {"  check 1MiB / decode 1MiB", Reading::kCpuRatio, "check/varnok/1MiB", "decode/varnok/1MiB",
     Bound::kContext, 0},
};

// Allocations per call: of one benchmark, or the most of a group's sizes.
struct AllocationTarget {
  const char* name;
  const char* of;
  bool everySize;  // `of` is a group, read at each of kSizes
  double expected;
  double tolerance;
};

constexpr AllocationTarget kAllocationTargets[] = {
    {"encode: allocations per streamed item", "encode/stream/16B", false, 0, 0},
    {"decode: allocations per streamed item", "decode/stream/16B", false, 0, 0},
    {"encode: allocations per call (max)", "encode/varnok", true, 1, 0.01},
    {"decode: allocations per call (max)", "decode/varnok", true, 1, 0.01},
};

// The rows of the medians table: each group at every size, then the whole
// runs of other programs (in elapsed time), then the call floor.
constexpr const char* kSizedGroups[] = {
    "encode/varnok",    "encode/stream", "encode/into",   "encode/capi", "encode/chain",
    "encode/naive",     "decode/varnok", "decode/stream", "decode/into", "decode/capi",
    "decode/hex_floor", "decode/naive",  "check/varnok"};
constexpr const char* kWholeRuns[] = {"tool/encode/64MiB",      "basenc/encode/64MiB",
                                      "tool/decode/64MiB",      "basenc/decode/64MiB",
                                      "tool/encode/2M-short",   "basenc/encode/2M-short",
                                      "core/encode/2M-short",   "tool/decode/2M-short",
                                      "basenc/decode/2M-short", "core/decode/2M-short"};
constexpr const char* kCallFloor = "call_floor/16B";

double Read(const Collector& c, const Target& t) {
  const auto ratio = [](double x, double y) { return x < 0 || y < 0 ? -1.0 : x / y; };
  if (t.threads > std::thread::hardware_concurrency()) return -1;
  switch (t.reading) {
    case Reading::kCpuRatio:
      return ratio(c.Median(t.of), c.Median(t.over));
    case Reading::kWallRatio:
      return ratio(c.MedianWall(t.of), c.MedianWall(t.over));
    case Reading::kGrowthPerByte: {
      const std::string group = t.of;
      const double r = ratio(c.Median(group + "/64MiB"), c.Median(group + "/1MiB"));
      return r < 0 ? r : r / 64.0;
    }
    case Reading::kNsPerShortItem: {
      const double seconds = c.Median(t.of);
      return seconds < 0 ? seconds
                         : seconds * 1e9 / static_cast<double>(varnok::bench::kShortItems);
    }
    case Reading::kWallNsPer64MiB: {
      const double seconds = c.MedianWall(t.of);
      return seconds < 0 ? seconds : seconds * 1e9 / static_cast<double>(std::size_t{64} << 20);
    }
  }
  return -1;
}

Figure FigureOf(const Collector& c, const Target& t) {
  const double v = Read(c, t);
  const std::string unit =
      t.reading == Reading::kNsPerShortItem || t.reading == Reading::kWallNsPer64MiB ? "ns" : "x";
  switch (t.bound) {
    case Bound::kAtLeast:
      return {t.name, v, unit, ">= " + std::to_string(static_cast<int>(t.limit)) + "x",
              v >= t.limit};
    case Bound::kAtMost: {
      char target[16];
      std::snprintf(target, sizeof target, "<= %.1fx", t.limit);
      return {t.name, v, unit, target, v >= 0 && v <= t.limit};
    }
    case Bound::kContext:
      break;
  }
  return {t.name, v, unit, "(context)", true};
}

Figure FigureOf(const Collector& c, const AllocationTarget& t) {
  double v = 0;
  if (t.everySize) {
    for (const Size& size : kSizes) {
      v = std::max(v, c.Allocs(std::string(t.of) + "/" + size.label));
    }
  } else {
    v = c.Allocs(t.of);
  }
  char expected[16];
  std::snprintf(expected, sizeof expected, "%g", t.expected);
  return {t.name, v, "", expected, v >= 0 && std::abs(v - t.expected) <= t.tolerance};
}

// Every figure of the two tables, measured.
std::vector<Figure> Figures(const Collector& c) {
  std::vector<Figure> figures;
  for (const Target& t : kTargets) figures.push_back(FigureOf(c, t));
  for (const AllocationTarget& t : kAllocationTargets) figures.push_back(FigureOf(c, t));
  return figures;
}

void PrintMedians(const Collector& c) {
  std::printf("\n%-22s %6s %14s %12s %8s\n", "benchmark", "reps", "median ns/call", "ns/byte",
              "allocs");
  for (const char* group : kSizedGroups) {
    for (const Size& size : kSizes) {
      const std::string name = std::string(group) + "/" + size.label;
      const double t = c.Median(name);
      if (t < 0) continue;
      std::printf("%-22s %6zu %14.1f %12.4f %8.2f\n", name.c_str(), c.Repetitions(name), t * 1e9,
                  t * 1e9 / static_cast<double>(size.bytes), c.Allocs(name));
    }
  }
  for (const char* name : kWholeRuns) {
    const double t = c.MedianWall(name);
    if (t >= 0) {
      std::printf("%-22s %6zu %14.1f %12s %8s (elapsed, whole run)\n", name, c.Repetitions(name),
                  t * 1e9, "", "");
    }
  }
  const double floor = c.Median(kCallFloor);
  if (floor >= 0) {
    std::printf("%-22s %6zu %14.1f %12s %8.2f\n", kCallFloor, c.Repetitions(kCallFloor),
                floor * 1e9, "", c.Allocs(kCallFloor));
  }
}

void PrintFigures(const std::vector<Figure>& figures) {
  std::printf("\n%-36s %10s %10s %5s\n", "figure", "measured", "target", "met");
  for (const Figure& f : figures) {
    if (f.value < 0) {
      std::printf("%-36s %10s %10s %5s\n", f.name.c_str(), "not run", f.target.c_str(), "-");
    } else {
      const bool context = f.target == "(context)";
      std::printf("%-36s %9.2f%1s %10s %5s\n", f.name.c_str(), f.value, f.unit.c_str(),
                  f.target.c_str(), context ? "" : (f.met ? "yes" : "NO"));
    }
  }
  std::printf("(medians of CPU time per call; hex floor runs %s)\n",
              std::string(varnok::bench::HexFloorIsa()).c_str());
}

// Prints the medians and the figures; returns the figures for the JSON.
std::vector<Figure> Summarise(const Collector& c) {
  PrintMedians(c);
  std::vector<Figure> figures = Figures(c);
  PrintFigures(figures);
  return figures;
}

void WriteTable(const std::string& path, const std::vector<Figure>& figures) {
  std::ofstream out(path);
  out << "{\n  \"hex_floor_isa\": \"" << varnok::bench::HexFloorIsa() << "\",\n  \"figures\": [\n";
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const Figure& f = figures[i];
    out << R"(    {"figure": ")" << f.name << R"(", "measured": )";
    if (f.value < 0) {
      out << "null";
    } else {
      out << f.value;
    }
    out << R"(, "target": ")" << f.target << R"(", "met": )" << (f.met ? "true" : "false") << "}"
        << (i + 1 < figures.size() ? "," : "") << "\n";
  }
  out << "  ]\n}\n";
  if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // Our own flag first; the rest belongs to the benchmark library.
  std::string tableOut;
  std::vector<char*> args;
  constexpr std::string_view flag = "--varnok_table_out=";
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(flag)) {
      tableOut = arg.substr(flag.size());
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  if (!AllComputeTheCipher()) return 1;
  RegisterAll();
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const std::vector<Figure> figures = Summarise(collector);
  if (!tableOut.empty()) WriteTable(tableOut, figures);
  benchmark::Shutdown();
  return 0;
}
