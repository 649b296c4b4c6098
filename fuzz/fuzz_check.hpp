// How a fuzz target reports a broken property: a message, then an abort that
// libFuzzer records as a crash with its input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace varnok::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "varnok fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace varnok::fuzz
