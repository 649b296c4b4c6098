// The varnok program as a whole, over given file descriptors.
#pragma once

#include <span>

namespace varnok::tool {

// Runs varnok with `args` (the arguments after the program name), reading
// items from the operands, the -i files or else `in`, writing results to
// the -o file or else `out`, and messages to `err`. Returns the exit
// status: 0 every item done (check: every item canonical), 1 some item
// failed (check: some not canonical), 2 usage, key, read or write error.
[[nodiscard]] int Main(std::span<const char* const> args, int in, int out, int err);

}  // namespace varnok::tool
