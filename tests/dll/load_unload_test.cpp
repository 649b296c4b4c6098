// Hosts that load Varnok.dll on demand and free it after use, thousands of
// times in one process, and hosts that call from many short-lived threads:
// neither may leave anything behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "host_support.hpp"
#include "host_threads.hpp"
#include "process_usage.hpp"

namespace varnok::test {
namespace {

constexpr int kWarmUp = 100;

// Growth allowed over a whole run, however many cycles it has.
constexpr long kMaxHandles = 4;
constexpr long long kMaxHeapBytes = 64LL * 1024;
constexpr long long kMaxPrivateBytes = 2LL * 1024 * 1024;

template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A round trip through both exports and a decode that fails, as a host
// does them; false if anything came out wrong.
bool UseOnce(VarnokExportFn encode, VarnokExportFn decode) {
  const HostString text("load, use, unload \x01\xFE"), key("a key");
  const Outcome encoded = Call(encode, nullptr, text.get(), key.get());
  const UniqueBstr cipherOwner(encoded.slot);
  if (encoded.error || encoded.slot == nullptr) return false;
  const HostString cipher(Narrow(Wide(encoded.slot)));
  const Outcome decoded = Call(decode, nullptr, cipher.get(), key.get());
  const UniqueBstr textOwner(decoded.slot);
  if (decoded.error || Wide(decoded.slot) != Widen("load, use, unload \x01\xFE")) return false;

  const HostString bad("ZZ00");
  const Outcome failed = Call(decode, nullptr, bad.get(), key.get());
  return failed.slot == nullptr && failed.error && failed.error->code == VARNOK_EXCEPTION_CODE &&
         failed.error->message == "'$ZZ' is not a valid integer value";
}

// One host cycle: load, find both exports, use them, free; false if any
// step failed or a copy of the DLL stayed mapped.
bool LoadUseUnload() {
  HMODULE module = LoadLibraryW(L"Varnok.dll");
  if (module == nullptr) return false;
  const auto encode = Export<VarnokExportFn>(module, "VarnokJmpt");
  const auto decode = Export<VarnokExportFn>(module, "GetString");
  const bool used = encode != nullptr && decode != nullptr && UseOnce(encode, decode);
  const bool freed = FreeLibrary(module) != FALSE;
  return used && freed && GetModuleHandleW(L"Varnok.dll") == nullptr;
}

void ExpectNothingGrew(const ProcessUsage& before, const ProcessUsage& after, int cycles) {
  const ProcessUsage grown = after - before;
  const std::string figures = Describe(grown, cycles);
  ::testing::Test::RecordProperty("growth", figures);
  std::printf("growth over %d: %s\n", cycles, figures.c_str());
  EXPECT_EQ(grown.lowestFreeTlsSlot, 0) << figures;
  EXPECT_LE(grown.handles, kMaxHandles) << figures;
  EXPECT_LT(grown.heapBytes, kMaxHeapBytes) << figures;
  EXPECT_LT(grown.privateBytes, kMaxPrivateBytes) << figures;
}

// The host's own threads and exceptions, after the DLL has come and gone.
void ExpectHostStillWorks() {
  bool threadRan = false;
  RunOnNewThread([&] { threadRan = true; });
  EXPECT_TRUE(threadRan);
  bool caught = false;
  try {
    throw std::runtime_error("the host's own");
  } catch (const std::runtime_error& e) {
    caught = std::string(e.what()) == "the host's own";
  }
  EXPECT_TRUE(caught);
  const auto seh = CatchSeh([] { RaiseException(0xE0000001UL, 0, 0, nullptr); });
  ASSERT_TRUE(seh);
  EXPECT_EQ(seh->code, 0xE0000001UL);
}

TEST(LoadUnload, TwoThousandCyclesLeaveNothingBehind) {
  constexpr int kCycles = 2000;
  ASSERT_EQ(GetModuleHandleW(L"Varnok.dll"), nullptr) << "this program must load the DLL itself";
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(LoadUseUnload()) << "warm-up cycle " << i;
  const ProcessUsage before = MeasureProcess();
  for (int i = 0; i < kCycles; ++i) ASSERT_TRUE(LoadUseUnload()) << "cycle " << i;
  ExpectNothingGrew(before, MeasureProcess(), kCycles);
  ExpectHostStillWorks();
}

TEST(LoadUnload, FiveThousandShortLivedThreadsLeaveNothingBehind) {
  constexpr int kThreads = 5000;
  HMODULE module = LoadLibraryW(L"Varnok.dll");
  ASSERT_NE(module, nullptr);
  const auto encode = Export<VarnokExportFn>(module, "VarnokJmpt");
  const auto decode = Export<VarnokExportFn>(module, "GetString");
  ASSERT_NE(encode, nullptr);
  ASSERT_NE(decode, nullptr);
  const auto useOnThread = [&] {
    bool ok = false;
    RunOnNewThread([&] { ok = UseOnce(encode, decode); });
    return ok;
  };
  for (int i = 0; i < kWarmUp; ++i) ASSERT_TRUE(useOnThread()) << "warm-up thread " << i;
  const ProcessUsage before = MeasureProcess();
  for (int i = 0; i < kThreads; ++i) ASSERT_TRUE(useOnThread()) << "thread " << i;
  ExpectNothingGrew(before, MeasureProcess(), kThreads);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(L"Varnok.dll"), nullptr);
  ExpectHostStillWorks();
}

}  // namespace
}  // namespace varnok::test
