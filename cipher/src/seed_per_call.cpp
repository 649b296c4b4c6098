// The seed generator of Varnok.dll: one for the library, set from the clock
// at every draw, as hosts of the library expect.
#include <atomic>
#include <cstdint>

#include "seed.hpp"

namespace varnok::detail {
namespace {

// One generator for the whole library. Every draw sets it afresh from the
// clock, so concurrent calls can only change which seed a call gets; the
// atomic keeps that interleaving free of data races.
std::atomic<std::uint32_t> generatorState{0};

}  // namespace

std::uint8_t DrawSeed() noexcept {
  generatorState.store(ReadSeedClock(), std::memory_order_relaxed);
  const std::uint32_t state = generatorState.load(std::memory_order_relaxed);
  generatorState.store(NextGeneratorState(state), std::memory_order_relaxed);
  return SeedOfState(state);
}

std::uint32_t StartSeedRun() noexcept {
  const std::uint32_t state = ReadSeedClock();
  generatorState.store(state, std::memory_order_relaxed);
  return state;
}

}  // namespace varnok::detail
