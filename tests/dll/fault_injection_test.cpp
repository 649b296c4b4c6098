// Under allocation failure at any point inside a call, the call succeeds or
// ends as "Out of memory", the host's counts and result slot as they were;
// it never ends the host. The DLL built for this fails its nth allocation
// on request; each call runs on a thread of its own, so that what a thread
// needs on its first call is failed too.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "host_support.hpp"
#include "host_threads.hpp"

namespace varnok::test {
namespace {

using FailAllocationFn = void(__stdcall*)(LONG n);

struct FaultyDll {
  HMODULE module = nullptr;
  VarnokExportFn getString = nullptr;
  VarnokExportFn varnokJmpt = nullptr;
  FailAllocationFn failAllocation = nullptr;
};

const FaultyDll& TheFaultyDll() {
  static const FaultyDll dll = [] {
    FaultyDll d;
    d.module = LoadLibraryW(L"VarnokFaultInjection.dll");
    if (d.module == nullptr) return d;
    const auto find = [&](const char* name) {
      return reinterpret_cast<void*>(GetProcAddress(d.module, name));
    };
    d.getString = reinterpret_cast<VarnokExportFn>(find("GetString"));
    d.varnokJmpt = reinterpret_cast<VarnokExportFn>(find("VarnokJmpt"));
    d.failAllocation = reinterpret_cast<FailAllocationFn>(find("VarnokFailAllocation"));
    return d;
  }();
  return dll;
}

constexpr std::string_view kKey = "fault key";

// `text` encoded through `encode`, nothing set to fail.
std::string EncodeWith(VarnokExportFn encode, std::string_view text) {
  const HostString t(text), k(kKey);
  const Outcome out = Call(encode, nullptr, t.get(), k.get());
  const UniqueBstr owner(out.slot);
  EXPECT_FALSE(out.error);
  return Narrow(Wide(out.slot));
}

struct Case {
  const char* name;
  bool encode;
  std::string text;
  // What the completed call gives: the decoded text, or for encode the
  // length of the cipher text; or the conversion error's message.
  std::wstring decoded;
  std::size_t encodedLength;
  const char* error;
};

// Runs `c` with its nth allocation failing, for n = 1, 2, ... until the call
// completes; returns that n (0 when the test failed).
int FailEachAllocationUntilDone(const Case& c) {
  const FaultyDll& dll = TheFaultyDll();
  VarnokExportFn fn = c.encode ? dll.varnokJmpt : dll.getString;
  constexpr int kMostAllocations = 20;
  for (int n = 1; n <= kMostAllocations; ++n) {
    const HostString text(c.text, 1), key(kKey, 1);
    BSTR before = SysAllocString(L"held by the host");
    Outcome out;
    RunOnNewThread([&] {
      dll.failAllocation(n);
      out = Call(fn, before, text.get(), key.get());
      dll.failAllocation(0);
    });
    EXPECT_EQ(text.Count(), 1) << c.name << ", allocation " << n;
    EXPECT_EQ(key.Count(), 1) << c.name << ", allocation " << n;
    if (out.error && out.error->parameters[0] == VARNOK_ERROR_OUT_OF_MEMORY) {
      EXPECT_EQ(out.error->message, "Out of memory") << c.name << ", allocation " << n;
      EXPECT_EQ(out.slot, before) << c.name << ": the slot changed, allocation " << n;
      SysFreeString(before);
      continue;
    }
    if (c.error != nullptr) {
      EXPECT_EQ(out.error ? out.error->message : "no error", c.error) << c.name;
      EXPECT_EQ(out.slot, before) << c.name;
      SysFreeString(before);
    } else {
      // The DLL freed the old string when it stored the new one.
      EXPECT_FALSE(out.error) << c.name << ": " << (out.error ? out.error->message : "");
      const UniqueBstr result(out.slot);
      if (c.encode) {
        EXPECT_EQ(Wide(out.slot).size(), c.encodedLength) << c.name;
      } else {
        EXPECT_EQ(Wide(out.slot), c.decoded) << c.name;
      }
    }
    return n;
  }
  ADD_FAILURE() << c.name << ": still failing after " << kMostAllocations << " allocations";
  return 0;
}

TEST(FaultInjection, EveryAllocationFailsCleanlyUntilTheCallCompletes) {
  const FaultyDll& dll = TheFaultyDll();
  ASSERT_NE(dll.module, nullptr) << "LoadLibrary(VarnokFaultInjection.dll) failed";
  ASSERT_NE(dll.failAllocation, nullptr);
  ASSERT_NE(dll.getString, nullptr);
  ASSERT_NE(dll.varnokJmpt, nullptr);

  // Long enough that the result no longer fits the stack buffer.
  const std::string longText(2000, 'x');
  const std::string shortCipher = EncodeWith(dll.varnokJmpt, "short text");
  const std::string longCipher = EncodeWith(dll.varnokJmpt, longText);
  const Case cases[] = {
      {"encode, short", true, "short text", {}, 2 + 2 * 10, nullptr},
      {"encode, long", true, longText, {}, 2 + 2 * longText.size(), nullptr},
      {"decode, short", false, shortCipher, Widen("short text"), 0, nullptr},
      {"decode, long", false, longCipher, Widen(longText), 0, nullptr},
      {"conversion error", false, "ZZ00", {}, 0, "'$ZZ' is not a valid integer value"},
  };
  for (const Case& c : cases) {
    const int completedAt = FailEachAllocationUntilDone(c);
    RecordProperty(c.name, completedAt);
    std::printf("%s: completes at allocation %d; each earlier one failed cleanly\n", c.name,
                completedAt);
  }
}

}  // namespace
}  // namespace varnok::test
