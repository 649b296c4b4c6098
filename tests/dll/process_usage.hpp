// What a process holds of the resources a DLL could leak: TLS slots,
// handles, heap and private memory.
#pragma once

#include <string>

namespace varnok::test {

struct ProcessUsage {
  long lowestFreeTlsSlot = 0;  // rises when a slot below it stays taken
  long handles = 0;
  long long heapBytes = 0;     // in use, summed over every heap of the process
  long long privateBytes = 0;  // committed private memory

  ProcessUsage operator-(const ProcessUsage& o) const {
    return {lowestFreeTlsSlot - o.lowestFreeTlsSlot, handles - o.handles, heapBytes - o.heapBytes,
            privateBytes - o.privateBytes};
  }
};

[[nodiscard]] ProcessUsage MeasureProcess();

// The figures, in all and per one of `per` cycles.
[[nodiscard]] std::string Describe(const ProcessUsage& grown, int per);

}  // namespace varnok::test
