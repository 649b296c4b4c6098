// Showing user bytes in messages without feeding a terminal control codes.
#pragma once

#include <string>
#include <string_view>

namespace varnok::tool {

// Returns `bytes` with printable ASCII (0x20-0x7E) kept, a backslash doubled
// and every other byte written as \xNN (uppercase digits), so the result is
// printable ASCII and tells the original bytes apart unambiguously.
[[nodiscard]] std::string Escape(std::string_view bytes);

// The message the cipher core gives for an unreadable seed pair, with the
// pair escaped. Built here from the cipher text because the core's message
// may hold a zero byte, which what() cannot carry past.
[[nodiscard]] std::string SeedPairMessage(std::string_view cipherText);

}  // namespace varnok::tool
