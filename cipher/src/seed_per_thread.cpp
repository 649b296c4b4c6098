// The seed generator of the library, the tool and the modules: one per
// thread, so that threads encoding at once share nothing but a counter
// that each reads once. Varnok.dll has its own (seed_per_call.cpp).
#include <atomic>
#include <cstdint>

#include "seed.hpp"

#if (defined(__unix__) || defined(__APPLE__)) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#define VARNOK_RESEED_AFTER_FORK 1
#endif

namespace varnok::detail {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// A 64-bit finaliser: every input bit reaches every output bit.
constexpr std::uint64_t Mix(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31U);
}

struct ThreadGenerator {
  std::uint64_t state;
  bool seeded;
};

// Trivial, so that no guard or wrapper runs on each access. In a shared
// library the initial-exec model reaches it as directly as a program does,
// without a call to __tls_get_addr per draw.
#ifdef __ELF__
[[gnu::tls_model("initial-exec")]]
#endif
thread_local ThreadGenerator generator{0, false};

// Threads seeded so far: two threads that read the same clock still start
// apart.
std::atomic<std::uint64_t> threadsSeeded{0};

#ifdef VARNOK_RESEED_AFTER_FORK
// Runs in the child's one thread, which would otherwise repeat its parent.
void ReseedAfterFork() noexcept { generator.seeded = false; }
#endif

[[gnu::noinline, gnu::cold]] void Seed() noexcept {
#ifdef VARNOK_RESEED_AFTER_FORK
  static const bool registered = pthread_atfork(nullptr, nullptr, &ReseedAfterFork) == 0;
  (void)registered;
#endif
  const std::uint64_t count = threadsSeeded.fetch_add(1, std::memory_order_relaxed);
  const auto place = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&generator));
  generator.state = Mix(Mix(ReadSeedClock() ^ (count * kGolden)) ^ place);
  generator.seeded = true;
}

std::uint64_t Next() noexcept {
  if (!generator.seeded) [[unlikely]] {
    Seed();
  }
  generator.state += kGolden;
  return Mix(generator.state);
}

}  // namespace

std::uint8_t DrawSeed() noexcept { return static_cast<std::uint8_t>(Next() >> 56U); }

std::uint32_t StartSeedRun() noexcept { return static_cast<std::uint32_t>(Next() >> 32U); }

}  // namespace varnok::detail
