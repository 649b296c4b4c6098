// Threads as a host makes them, with CreateThread.
#pragma once

#include <stdexcept>
#include <type_traits>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace varnok::test {

namespace detail {

template <class F>
DWORD WINAPI RunBody(void* body) {
  (*static_cast<F*>(body))();
  return 0;
}

}  // namespace detail

// Runs `f()` on a new thread and waits for it to end.
template <class F>
void RunOnNewThread(F&& f) {
  using Fn = std::remove_reference_t<F>;
  HANDLE thread = CreateThread(nullptr, 0, &detail::RunBody<Fn>,
                               const_cast<void*>(static_cast<const void*>(&f)), 0, nullptr);
  if (thread == nullptr) throw std::runtime_error("CreateThread failed");
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

}  // namespace varnok::test
