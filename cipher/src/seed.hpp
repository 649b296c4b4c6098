// The seed generator that every encode call draws from.
#pragma once

#include <cstdint>

namespace varnok::detail {

// The state a draw leaves behind it. A full-period linear congruential step,
// so it is a bijection on 32-bit states and its top byte takes each value
// equally often.
[[nodiscard]] constexpr std::uint32_t NextGeneratorState(std::uint32_t state) noexcept {
  return state * 1664525U + 1013904223U;
}

// The seed a draw gives when the generator is in `state`: the top byte of
// the next state.
[[nodiscard]] constexpr std::uint8_t SeedOfState(std::uint32_t state) noexcept {
  return static_cast<std::uint8_t>(NextGeneratorState(state) >> 24);
}

// The seed generator comes in two builds, each defining DrawSeed and
// StartSeedRun. Varnok.dll's (seed_per_call.cpp) sets one shared generator
// from the seed clock at every draw, so equal clock readings give equal
// seeds. Everything else (seed_per_thread.cpp) gives each thread a
// generator of its own, seeded once from the clock and a shared counter,
// and again in a child after fork(): threads that encode at once touch no
// shared state.

// One seed, uniform over 0..255.
[[nodiscard]] std::uint8_t DrawSeed() noexcept;

// The state for a run of items: item k of the run draws from the state k
// steps on, SeedOfState(state), then NextGeneratorState(state), locally.
// Varnok.dll's is one clock reading (and sets the shared generator to it).
[[nodiscard]] std::uint32_t StartSeedRun() noexcept;

// Low 32 bits of a fast monotonic counter: the platform's clock (in the
// tests' build of the core, a test may put its own in its place).
[[nodiscard]] std::uint32_t ReadSeedClock() noexcept;

}  // namespace varnok::detail
