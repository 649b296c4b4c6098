// Catching structured exceptions in tests. mingw g++ has no __try/__except,
// so this registers an SEH frame by hand and resumes after the call.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace varnok::test {

// What the structured exception carried.
struct SehRecord {
  DWORD code = 0;
  DWORD flags = 0;
  DWORD parameterCount = 0;
  std::array<ULONG_PTR, EXCEPTION_MAXIMUM_PARAMETERS> parameters{};
  // For Varnok's exception (3 parameters): the message, copied while the
  // exception was being dispatched, by its length parameter.
  std::string message;
};

// Calls `call(context)`. Returns the exception that left it, after the
// frames in between were unwound, or nullopt when it returned normally.
// Whatever `call` leaves on its stack is abandoned on an exception, so it
// should hold nothing that needs destroying (a plain call of an export).
// Works on any thread, any number of times.
[[nodiscard]] std::optional<SehRecord> CatchSeh(void (*call)(void*), void* context);

template <class F>
[[nodiscard]] std::optional<SehRecord> CatchSeh(F&& f) {
  using Fn = std::remove_reference_t<F>;
  return CatchSeh([](void* c) { (*static_cast<Fn*>(c))(); },
                  const_cast<void*>(static_cast<const void*>(&f)));
}

}  // namespace varnok::test
