// Checks that an export gives what the core gives for the same input, as
// assertion results that say where the two part.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "host_support.hpp"

namespace varnok::test {

// What the core is given when the DLL is called with a host string: its
// bytes as the length field defines them, which a test may set apart from
// the bytes stored.
struct AsPassed {
  const HostString& string;
  std::string_view bytes;
};

// VarnokJmpt's result is 2 + 2m characters of 0-9 and A-F and equals the
// core's encoding with the seed read back from its first pair; the counts
// are restored.
[[nodiscard]] ::testing::AssertionResult EncodesAsTheCore(AsPassed text, AsPassed key);
[[nodiscard]] ::testing::AssertionResult EncodesAsTheCore(std::string_view text,
                                                          std::string_view key);

// GetString's result is the core's decoding converted in the thread's code
// page, or, where the core fails, the same conversion error with the slot
// left holding what it held; the counts are restored.
[[nodiscard]] ::testing::AssertionResult DecodesAsTheCore(AsPassed cipherText, AsPassed key);
[[nodiscard]] ::testing::AssertionResult DecodesAsTheCore(std::string_view cipherText,
                                                          std::string_view key);

// Whether the calling thread's code page gives each byte value a character
// of its own, so that equal results of a conversion mean equal bytes.
[[nodiscard]] bool EveryByteHasItsOwnCharacter();

// LCID of English (United States): code page 1252, where every byte value
// has a character of its own.
inline constexpr LCID kEnglishUs = 0x0409;

}  // namespace varnok::test
