/*
 * Registers four rows that push one 16-byte text, or its cipher text, through the C++ buffer calls
 * and the C functions. Each closure owns copies of its input and key, so it can run long after
 * registration returns. Stack buffers and fixed byte counts tie the rows to 16-byte inputs.
 */
#include "capi_bench.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "varnok/capi.h"
#include "varnok/cipher.hpp"

namespace varnok::bench {

void RegisterCapiBenchmarks(const std::string& text, const std::string& cipher,
                            std::string_view key) {
  // Copies the key's characters, so the closures do not depend on the caller's view staying valid.
  const std::string k(key);
  benchmark::RegisterBenchmark("encode/into/16B", [text, k](benchmark::State& s) {
    // Two seed digits plus two for each of 16 bytes make 34.
    std::array<char, 34> out{};
    for (auto _ : s) {
      // The length is computed inside the loop and so is timed. It must not exceed the array,
      // since first() requires that.
      varnok::EncodeTextInto(text, k, std::span(out).first(varnok::EncodedLength(text.size())));
      benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * 16);
  });
  benchmark::RegisterBenchmark("decode/into/16B", [cipher, k](benchmark::State& s) {
    // A cipher text of 34 characters decodes to 16 bytes, which fills this exactly.
    std::array<char, 16> out{};
    for (auto _ : s) {
      varnok::DecodeTextInto(cipher, k, std::span(out).first(varnok::DecodedLength(cipher.size())));
      benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * 16);
  });
  benchmark::RegisterBenchmark("encode/capi/16B", [text, k](benchmark::State& s) {
    std::array<char, 34> out{};
    std::size_t length = 0;
    for (auto _ : s) {
      // The C call gets the whole array's capacity instead of a span cut to length, and
      // DoNotOptimize keeps its return value in use.
      benchmark::DoNotOptimize(varnok_encode(text.data(), text.size(), k.data(), k.size(),
                                             out.data(), out.size(), &length));
      benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * 16);
  });
  benchmark::RegisterBenchmark("decode/capi/16B", [cipher, k](benchmark::State& s) {
    std::array<char, 16> out{};
    std::size_t length = 0;
    for (auto _ : s) {
      benchmark::DoNotOptimize(varnok_decode(cipher.data(), cipher.size(), k.data(), k.size(),
                                             out.data(), out.size(), &length, nullptr));
      benchmark::ClobberMemory();
    }
    s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * 16);
  });
}

}  // namespace varnok::bench
