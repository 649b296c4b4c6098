/*
 * Takes a snapshot of the resources the process holds by asking Windows for each figure.
 * MeasureProcess gathers them, and Describe formats the difference between two snapshots. The
 * figures cover the whole process, so what other threads take or release in between shows up as
 * well.
 */
#include "process_usage.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace varnok::test {
namespace {

// TlsAlloc gives the lowest free slot.
long LowestFreeTlsSlot() {
  // The slot is taken only to learn its number and freed at once; -1 means that none was free.
  const DWORD slot = TlsAlloc();
  if (slot == TLS_OUT_OF_INDEXES) return -1;
  TlsFree(slot);
  return static_cast<long>(slot);
}

// Handle values are multiples of 4; any live one answers GetHandleInformation.
// Far more values are probed than this process ever has handles.
long OpenHandles() {
  constexpr std::uintptr_t kHighest = 1U << 16;
  long count = 0;
  for (std::uintptr_t value = 4; value < kHighest; value += 4) {
    DWORD flags = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): probing handle values
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != FALSE) ++count;
  }
  return count;
}

long long HeapBytesInUse() {
  std::vector<HANDLE> heaps(64);
  DWORD count = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  // The call reports the full number of heaps even when the array is too small: with 70 heaps, the
  // second call has room for 70.
  if (count > heaps.size()) {
    heaps.resize(count);
    count = GetProcessHeaps(count, heaps.data());
  }
  heaps.resize(count);
  long long bytes = 0;
  for (HANDLE heap : heaps) {
    if (HeapLock(heap) == FALSE) continue;
    // A zeroed entry makes HeapWalk start at the heap's first block; the lock keeps other threads
    // from changing the heap meanwhile.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry) != FALSE) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) bytes += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return bytes;
}

long long PrivateBytes() {
  long long bytes = 0;
  MEMORY_BASIC_INFORMATION info{};
  // Each step goes to the end of the region just read: one at 0x10000 of size 0x3000 leads to
  // 0x13000. The query fails past the last user address, which ends the loop.
  for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
       at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
      bytes += static_cast<long long>(info.RegionSize);
    }
    if (info.RegionSize == 0) break;
  }
  return bytes;
}

}  // namespace

ProcessUsage MeasureProcess() {
  return {LowestFreeTlsSlot(), OpenHandles(), HeapBytesInUse(), PrivateBytes()};
}

// Growth of 4 handles with `per` at 2000 is printed as 4 in all and 0.002 per cycle.
std::string Describe(const ProcessUsage& grown, int per) {
  std::array<char, 256> text{};
  std::snprintf(
      text.data(), text.size(),
      "TLS slots %ld, handles %ld, heap %lld bytes, private %lld bytes "
      "(per cycle: %.3f slots, %.3f handles, %.1f heap bytes, %.1f private bytes)",
      grown.lowestFreeTlsSlot, grown.handles, grown.heapBytes, grown.privateBytes,
      static_cast<double>(grown.lowestFreeTlsSlot) / per, static_cast<double>(grown.handles) / per,
      static_cast<double>(grown.heapBytes) / per, static_cast<double>(grown.privateBytes) / per);
  return text.data();
}

}  // namespace varnok::test
