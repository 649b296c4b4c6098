// The test helper itself: it must hold up over many calls and threads, or
// the export tests could not be trusted.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "seh_capture.hpp"

namespace varnok::test {
namespace {

// x86 keeps handlers as a chain of frames on the stack, its head at fs:[0],
// and a capture must leave the chain as it found it. x64 has no such chain
// (handlers are in the unwind tables), so there is nothing to compare.
#if defined(__i386__)
void* ChainHead() {
  void* head = nullptr;
  asm volatile("movl %%fs:0, %0" : "=r"(head));
  return head;
}
#define EXPECT_CHAIN_IS(before) EXPECT_EQ(ChainHead(), before)
#else
void* ChainHead() { return nullptr; }
#define EXPECT_CHAIN_IS(before) (void)(before)
#endif

void RaiseNumbered(ULONG_PTR n) {
  const ULONG_PTR params[2] = {n, ~n};
  RaiseException(0xE0001234, EXCEPTION_NONCONTINUABLE, 2, params);
}

TEST(SehCapture, ReturnsNothingWhenNothingIsRaised) {
  void* before = ChainHead();
  int calls = 0;
  EXPECT_FALSE(CatchSeh([&] { ++calls; }));
  EXPECT_EQ(calls, 1);
  EXPECT_CHAIN_IS(before);
}

TEST(SehCapture, CapturesTheRecordAndRestoresTheChain) {
  void* before = ChainHead();
  const auto record = CatchSeh([] { RaiseNumbered(41); });
  ASSERT_TRUE(record);
  EXPECT_EQ(record->code, 0xE0001234UL);
  EXPECT_EQ(record->flags, DWORD{EXCEPTION_NONCONTINUABLE});
  ASSERT_EQ(record->parameterCount, 2U);
  EXPECT_EQ(record->parameters[0], 41U);
  EXPECT_EQ(record->parameters[1], ~ULONG_PTR{41});
  EXPECT_CHAIN_IS(before);
}

TEST(SehCapture, NestsAndCatchesHardwareFaults) {
  const auto outer = CatchSeh([] {
    const auto inner = CatchSeh([] { RaiseNumbered(1); });
    if (inner && inner->parameters[0] == 1) RaiseNumbered(2);
  });
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->parameters[0], 2U);

  const auto fault = CatchSeh([] {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
  });
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->code, DWORD{EXCEPTION_ACCESS_VIOLATION});
}

TEST(SehCapture, HoldsUpOverManyCallsOnSeveralThreads) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 5000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&wrong, t] {
      void* before = ChainHead();
      for (int i = 0; i < kRounds; ++i) {
        const auto n = static_cast<ULONG_PTR>(t) * kRounds + static_cast<ULONG_PTR>(i);
        const auto record = CatchSeh([n] { RaiseNumbered(n); });
        if (!record || record->parameters[0] != n) ++wrong;
      }
#if defined(__i386__)
      if (ChainHead() != before) ++wrong;
#endif
      (void)before;
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace varnok::test
