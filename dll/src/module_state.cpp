#include "module_state.hpp"

#include <atomic>
#include <cstddef>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>

namespace varnok::dll {
namespace {

// Set at process attach, cleared at detach; the loader serialises both with
// every call that could use them.
HANDLE heap = nullptr;
DWORD messageSlot = TLS_OUT_OF_INDEXES;

#ifdef VARNOK_FAULT_INJECTION
// Allocations left before one fails; 0: none fails.
std::atomic<long> allocationsBeforeFailure{0};

// True when this allocation is the one set to fail.
bool FailThisAllocation() noexcept {
  long left = allocationsBeforeFailure.load();
  while (left > 0) {
    if (allocationsBeforeFailure.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}
#else
constexpr bool FailThisAllocation() noexcept { return false; }
#endif

}  // namespace

bool StartModule() noexcept {
  heap = HeapCreate(0, 0, 0);
  if (heap == nullptr) return false;
  messageSlot = TlsAlloc();
  if (messageSlot == TLS_OUT_OF_INDEXES) {
    HeapDestroy(heap);
    heap = nullptr;
    return false;
  }
  return true;
}

void EndThread() noexcept {
  if (messageSlot == TLS_OUT_OF_INDEXES) return;
  FreeBytes(TlsGetValue(messageSlot));
  TlsSetValue(messageSlot, nullptr);
}

void EndModule() noexcept {
  // Other threads' messages go with the heap.
  if (messageSlot != TLS_OUT_OF_INDEXES) TlsFree(messageSlot);
  messageSlot = TLS_OUT_OF_INDEXES;
  if (heap != nullptr) HeapDestroy(heap);
  heap = nullptr;
}

void* AllocateBytes(std::size_t size) noexcept {
  if (FailThisAllocation()) return nullptr;
  return HeapAlloc(heap, 0, size);
}

void FreeBytes(void* block) noexcept {
  if (block != nullptr) HeapFree(heap, 0, block);
}

BSTR AllocateBstr(UINT length) noexcept {
  if (FailThisAllocation()) return nullptr;
  return SysAllocStringLen(nullptr, length);
}

char* ThreadMessage() noexcept {
  auto* message = static_cast<char*>(TlsGetValue(messageSlot));
  if (message == nullptr) {
    message = static_cast<char*>(AllocateBytes(kMessageCapacity));
    if (message != nullptr && TlsSetValue(messageSlot, message) == FALSE) {
      FreeBytes(message);
      message = nullptr;
    }
  }
  return message;
}

}  // namespace varnok::dll

#ifdef VARNOK_FAULT_INJECTION
// Test builds only: the `n`th allocation from now fails (n = 1: the next);
// 0 turns failing off.
extern "C" void __stdcall VarnokFailAllocation(LONG n) {
  varnok::dll::allocationsBeforeFailure.store(n);
}
#endif
