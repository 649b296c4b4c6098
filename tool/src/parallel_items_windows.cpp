// The Windows program is built without C++ threads (it runs on systems older
// than the ones its thread runtime needs), so its items run on one thread.
#include "parallel_items.hpp"

namespace varnok::tool {

unsigned WorkerThreads(unsigned /*asked*/) noexcept { return 1; }

int RunItemsInParallel(const ItemsRun& /*run*/, unsigned /*threads*/, ByteSource& /*input*/,
                       int /*in*/, int /*out*/, int /*err*/) noexcept {
  return 2;  // not reached: WorkerThreads never asks for more than one
}

}  // namespace varnok::tool
