// What Varnok.dll holds while it is loaded: a heap of its own, and a TLS
// slot for each thread's last message. Both are made at process attach and
// destroyed at process detach, so that loading and unloading the DLL leave
// nothing behind. The DLL allocates nowhere else.
#pragma once

#include <cstddef>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>

namespace varnok::dll {

// Longest message: "'$XY' is not a valid integer value" and its terminator.
constexpr std::size_t kMessageCapacity = 64;

// Process attach; false when the heap or the slot cannot be had (the load
// then fails).
[[nodiscard]] bool StartModule() noexcept;
// Thread detach: frees the thread's message.
void EndThread() noexcept;
// Process detach: frees every thread's message, the heap and the slot.
void EndModule() noexcept;

// A block of `size` bytes from the DLL's heap; null when there is no memory.
[[nodiscard]] void* AllocateBytes(std::size_t size) noexcept;
void FreeBytes(void* block) noexcept;
// SysAllocStringLen(nullptr, length); null when there is no memory.
[[nodiscard]] BSTR AllocateBstr(UINT length) noexcept;

// The calling thread's message buffer of kMessageCapacity bytes, made on the
// thread's first use; null when there is no memory for it. It stays valid
// until the thread ends or the DLL is unloaded.
[[nodiscard]] char* ThreadMessage() noexcept;

}  // namespace varnok::dll
