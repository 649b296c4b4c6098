// Reference points the benchmarks measure the cipher against. None of this is
// part of the library: each baseline is either the obvious way to write the
// algorithm (naive) or the part of the work no implementation can skip
// (chain, hex floor, call floor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnok::bench {

// The cipher written the way it usually is: snprintf("%02X") per value
// appended to a growing string; substr + strtoul per pair.
[[nodiscard]] std::string NaiveEncode(std::string_view text, std::string_view key,
                                      std::uint8_t seed);
[[nodiscard]] std::string NaiveDecode(std::string_view cipherText, std::string_view key);

// The encoder's recurrence alone, a = ((a + b) mod 255) XOR key byte, into
// `out` (text.size() bytes), no hex. keyStream[i] is the key byte of text
// byte i. Each value needs the one before it, so this bounds any encoder.
void Chain(std::string_view text, const std::uint8_t* keyStream, std::uint8_t seed,
           std::uint8_t* out) noexcept;

// Hex digits to bytes, `pairs` of them from `hex` into `out`: the widest SIMD
// the processor has, no validation, key or chain. The floor for a decode.
void HexFloor(const char* hex, std::size_t pairs, std::uint8_t* out) noexcept;

// Name of the instruction set HexFloor runs with here.
[[nodiscard]] std::string_view HexFloorIsa() noexcept;

// What every encode of a short text pays: one clock read and one allocation
// of a `length`-character result.
[[nodiscard]] std::string CallFloor(std::size_t length);

}  // namespace varnok::bench
