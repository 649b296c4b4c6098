// What the tool asks the system about its standard streams, one file per
// system (stream_facts_posix.cpp, stream_facts_windows.cpp).
#pragma once

#include <cstdint>
#include <optional>

namespace varnok::tool {

// Whether `fd` is a terminal, where a line can be drawn over.
[[nodiscard]] bool IsTerminal(int fd) noexcept;

// When `fd` reads a regular file: the bytes from its current position to
// its end. nullopt for pipes, terminals and anything else.
[[nodiscard]] std::optional<std::uint64_t> BytesLeftInFile(int fd) noexcept;

}  // namespace varnok::tool
