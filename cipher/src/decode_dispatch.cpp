#include "decode_dispatch.hpp"

#include <atomic>

#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok {
namespace {

bool HasSse2() noexcept {
#if defined(VARNOK_HAVE_X86_SIMD) && defined(__x86_64__)
  return true;  // part of every x86-64 processor
#elif defined(VARNOK_HAVE_X86_SIMD)
  // 32-bit builds also run on processors without it.
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2") != 0;
#else
  return false;
#endif
}

bool HasAvx2() noexcept {
#ifdef VARNOK_HAVE_X86_SIMD
  // Also tells whether the system saves the AVX registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// A build feature, not a processor's: every engine that runs the
// WebAssembly module has it.
constexpr bool kHasWasmSimd =
#ifdef VARNOK_HAVE_WASM_SIMD
    true;
#else
    false;
#endif

}  // namespace

bool DecodePathAvailable(DecodePath path) noexcept {
  switch (path) {
    case DecodePath::kPlain:
      return true;
    case DecodePath::kSse2:
      return HasSse2();
    case DecodePath::kAvx2:
      return HasAvx2();
    case DecodePath::kWasmSimd:
      return kHasWasmSimd;
  }
  return false;
}

namespace detail {

DecodePath BestDecodePath() noexcept {
  // Found on first use; threads that race there find the same. An atomic
  // rather than a function-local static, whose guard would bring the C++
  // runtime's exception support into Varnok.dll.
  static constinit std::atomic<int> best{-1};
  int found = best.load(std::memory_order_relaxed);
  if (found < 0) {
    found = static_cast<int>(DecodePath::kPlain);
    for (const DecodePath path : {DecodePath::kAvx2, DecodePath::kSse2, DecodePath::kWasmSimd}) {
      if (DecodePathAvailable(path)) {
        found = static_cast<int>(path);
        break;
      }
    }
    best.store(found, std::memory_order_relaxed);
  }
  return static_cast<DecodePath>(found);
}

}  // namespace detail
}  // namespace varnok
