// How many threads "0 threads" means: the one rule every front end that
// takes a thread count (the tool's -T, the Python module's threads=) uses.
#pragma once

namespace varnok {

// The threads to run when `asked` for: `asked` itself when it is not 0,
// else one per core this process may run on (its CPU affinity on Linux,
// else the cores the system reports); at least 1 and at most `most` (a
// `most` of 0 counts as 1).
[[nodiscard]] unsigned ThreadCount(unsigned asked, unsigned most) noexcept;

}  // namespace varnok
