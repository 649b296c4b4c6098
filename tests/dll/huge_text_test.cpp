// A real text too large for a 32-bit process to encode: the call ends with
// the out-of-memory exception and everything is as it was before.
//
// Wine gives a 32-bit program (not large-address-aware) 2 GiB, in which the
// largest block that can be allocated is about 600 MiB: these sizes fail by
// a wide margin.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host_support.hpp"
#include "varnok/cipher.hpp"

namespace varnok::test {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// How much this process could still allocate, in blocks of 16 MiB taken
// and given back at once (never touched, so they cost no memory). Wine keeps
// much of the address space reserved for the program's own allocations, so
// asking the allocator tells more than asking for free regions.
std::size_t AllocatableBytes() {
  constexpr std::size_t kBlock = 16 * kMiB;
  struct Free {
    void operator()(void* p) const noexcept { std::free(p); }
  };
  std::vector<std::unique_ptr<void, Free>> blocks;
  while (void* p = std::malloc(kBlock)) blocks.emplace_back(p);
  return blocks.size() * kBlock;
}

struct HugeCase {
  const char* name;
  std::size_t length;
};

void PrintTo(const HugeCase& c, std::ostream* os) {
  *os << c.name << " (" << c.length / kMiB << " MiB)";
}

class HugeText : public ::testing::TestWithParam<HugeCase> {};

TEST_P(HugeText, EncodingIsOutOfMemoryAndLosesNothing) {
  const HugeCase& c = GetParam();
  const HostString huge(HostString::Filled{c.length, 'v'}, 5);
  const HostString key("key", 3);
  const UniqueBstr held(SysAllocString(L"held"));
  const std::size_t before = AllocatableBytes();
  RecordProperty("text_MiB", static_cast<int>(c.length / kMiB));
  RecordProperty("allocatable_MiB", static_cast<int>(before / kMiB));

  const Outcome out = Call(TheDll().varnokJmpt, held.get(), huge.get(), key.get());
  const std::size_t after = AllocatableBytes();

  ASSERT_TRUE(out.error) << "a text of " << c.length / kMiB << " MiB was encoded";
  EXPECT_TRUE(IsVarnokError(out, VARNOK_ERROR_OUT_OF_MEMORY, "Out of memory"));
  EXPECT_EQ(out.slot, held.get());
  EXPECT_EQ(Wide(out.slot), L"held");
  EXPECT_EQ(huge.Count(), 5);
  EXPECT_EQ(key.Count(), 3);
  // What the call allocated before it failed is given back: a leak would be
  // hundreds of MiB, the heap's own growth a few.
  EXPECT_GE(after + 32 * kMiB, before) << (before - after) / kMiB << " MiB not given back";

  // The library goes on working, on the same key string too.
  const std::string text = "after the failure";
  const HostString small(text);
  const std::string cipher = Narrow(Wide(Encode(small.get(), key.get()).get()));
  ASSERT_EQ(cipher.size(), 2 + 2 * text.size());
  const HostString cipherString(cipher);
  EXPECT_EQ(Wide(Decode(cipherString.get(), key.get()).get()), Widen(text));
  EXPECT_EQ(key.Count(), 3);
}

INSTANTIATE_TEST_SUITE_P(Sizes, HugeText,
                         ::testing::Values(
                             // The cipher text itself (2 + 2m bytes) cannot be allocated.
                             HugeCase{"CipherTextDoesNotFit", 400 * kMiB},
                             // The cipher text fits; its UTF-16 copy, twice as large, does not.
                             HugeCase{"ItsWideCopyDoesNotFit", 200 * kMiB}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnok::test
