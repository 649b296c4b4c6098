// Every allocation an encode or decode makes is failed in turn: each call
// must then either give its full, right result or throw std::bad_alloc, and
// give back everything it took. This binary replaces the global allocation
// functions, so it runs on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

// The allocator's counters are necessarily global: operator new has nowhere
// else to keep them.
std::atomic<std::size_t> gLive{0};     // blocks handed out and not yet freed
std::atomic<std::size_t> gCounted{0};  // allocations since the injector was armed
std::atomic<std::size_t> gFailAt{0};   // which of those fails; 0 = none
std::atomic<bool> gFailureReached{false};

void* Allocate(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t failAt = gFailAt.load(std::memory_order_relaxed);
  if (failAt != 0 && gCounted.fetch_add(1, std::memory_order_relaxed) + 1 == failAt) {
    gFailureReached.store(true, std::memory_order_relaxed);
    return nullptr;
  }
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    p = std::aligned_alloc(alignment, rounded);
  }
  if (p != nullptr) gLive.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void Release(void* p) noexcept {
  if (p == nullptr) return;
  gLive.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  void* p = Allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

std::size_t Live() { return gLive.load(std::memory_order_relaxed); }

// While alive, the nth allocation fails (once) and all others go through.
class FailNth {
 public:
  explicit FailNth(std::size_t n) {
    gCounted.store(0, std::memory_order_relaxed);
    gFailureReached.store(false, std::memory_order_relaxed);
    gFailAt.store(n, std::memory_order_relaxed);
  }
  ~FailNth() { gFailAt.store(0, std::memory_order_relaxed); }
  FailNth(const FailNth&) = delete;
  FailNth& operator=(const FailNth&) = delete;
  FailNth(FailNth&&) = delete;
  FailNth& operator=(FailNth&&) = delete;

  [[nodiscard]] static bool Reached() { return gFailureReached.load(std::memory_order_relaxed); }
};

}  // namespace

// Every form of the global allocation functions goes through the injector.
void* operator new(std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return Allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*unused*/) noexcept {
  return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return AllocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return AllocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, std::align_val_t align,
                   const std::nothrow_t& /*unused*/) noexcept {
  return Allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align,
                     const std::nothrow_t& /*unused*/) noexcept {
  return Allocate(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t /*unused*/) noexcept { Release(p); }
void operator delete[](void* p, std::size_t /*unused*/) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t& /*unused*/) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t& /*unused*/) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t /*unused*/) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t /*unused*/) noexcept { Release(p); }
void operator delete(void* p, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept {
  Release(p);
}
void operator delete[](void* p, std::size_t /*unused*/, std::align_val_t /*unused*/) noexcept {
  Release(p);
}
void operator delete(void* p, std::align_val_t /*unused*/,
                     const std::nothrow_t& /*unused*/) noexcept {
  Release(p);
}
void operator delete[](void* p, std::align_val_t /*unused*/,
                       const std::nothrow_t& /*unused*/) noexcept {
  Release(p);
}

namespace {

using namespace std::string_literals;

// What one call under the injector ended with. Kept as copies made without
// allocating (a std::string moved out, an exception copied by reference
// count), so that nothing is allocated between the call and the disarming.
struct Ending {
  std::optional<std::string> result;
  std::optional<varnok::EConvertError> convertError;
  bool outOfMemory = false;
};

struct Tally {
  std::size_t points = 0;       // allocations the call made, each failed once
  std::size_t outOfMemory = 0;  // of those, ended in std::bad_alloc
};

// Fails allocation 1, 2, ... of `call` until a run makes fewer allocations
// than the one to fail. `check` judges every ending that was not bad_alloc.
Tally Sweep(const std::function<std::string()>& call,
            const std::function<void(const Ending&)>& check) {
  Tally tally;
  for (std::size_t n = 1;; ++n) {
    const std::size_t liveBefore = Live();
    Ending ending;
    bool reached = false;
    {
      const FailNth injector(n);
      try {
        ending.result = call();
      } catch (const varnok::EConvertError& e) {
        ending.convertError.emplace(e);
      } catch (const std::bad_alloc&) {
        ending.outOfMemory = true;
      }
      reached = FailNth::Reached();
    }
    if (!ending.outOfMemory) check(ending);
    if (!reached && ending.outOfMemory) ADD_FAILURE() << "bad_alloc with no failure injected";
    const bool outOfMemory = ending.outOfMemory;
    ending = Ending{};
    EXPECT_EQ(Live(), liveBefore) << "blocks leaked with allocation " << n << " failing";
    if (!reached) break;
    ++tally.points;
    if (outOfMemory) ++tally.outOfMemory;
    if (n == 10000) {
      ADD_FAILURE() << "call still allocating after 10000 allocations";
      break;
    }
  }
  return tally;
}

std::string Text(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i * 131 + 7);
  return text;
}

using varnok::reference::AsDecoded;

void ExpectResult(const Ending& ending, const std::string& want, const std::string& what) {
  ASSERT_FALSE(ending.convertError) << what << ": " << ending.convertError->what();
  ASSERT_TRUE(ending.result) << what;
  EXPECT_EQ(*ending.result, want) << what;
}

void Report(const std::string& what, const Tally& tally) {
  std::printf("  %-40s %zu failure points, %zu out of memory, %zu absorbed\n", what.c_str(),
              tally.points, tally.outOfMemory, tally.points - tally.outOfMemory);
}

}  // namespace

// The injector must really be in force, or every sweep below passes vacuously.
TEST(AllocFailureTest, InjectorFailsExactlyTheNthAllocationOfEveryForm) {
  {
    const FailNth injector(2);
    const std::string first(100, 'x');
    EXPECT_THROW((void)std::string(100, 'y'), std::bad_alloc);
    const std::string third(100, 'z');
    EXPECT_TRUE(FailNth::Reached());
  }
  {
    const FailNth injector(1);
    EXPECT_EQ(new (std::nothrow) int(1), nullptr);
  }
  {
    const FailNth injector(1);
    struct alignas(64) Wide {
      char bytes[64];
    };
    EXPECT_THROW((void)std::make_unique<Wide>(), std::bad_alloc);
  }
  const std::size_t before = Live();
  auto held = std::make_unique<std::string>(1000, 'h');
  EXPECT_EQ(Live(), before + 2);
  held.reset();
  EXPECT_EQ(Live(), before);
}

TEST(AllocFailureTest, EncodeEndsWhole) {
  for (const std::size_t length : {0, 7, 8, 15, 16, 100, 4096, 1 << 20}) {
    for (const std::string& key : {""s, "secret"s}) {
      const std::string text = Text(length);
      const std::string want = varnok::EncodeTextWithSeed(text, key, 0xA7);
      const std::string what =
          "encode " + std::to_string(length) + " key " + std::to_string(key.size());
      Report(what + " (seed given)",
             Sweep([&] { return varnok::EncodeTextWithSeed(text, key, 0xA7); },
                   [&](const Ending& e) { ExpectResult(e, want, what); }));
      Report(what + " (seed drawn)",
             Sweep([&] { return varnok::EncodeText(text, key); },
                   [&](const Ending& e) {
                     ASSERT_TRUE(e.result) << what;
                     EXPECT_EQ(e.result->size(), want.size()) << what;
                     EXPECT_EQ(varnok::DecodeText(*e.result, key), AsDecoded(text)) << what;
                   }));
    }
  }
}

TEST(AllocFailureTest, DecodeEndsWhole) {
  for (const std::size_t length : {0, 7, 8, 15, 16, 100, 4096, 1 << 20}) {
    const std::string text = Text(length);
    std::string cipher = varnok::EncodeTextWithSeed(text, "secret", 0x3C);
    const std::string want = AsDecoded(text);
    const std::string what = "decode " + std::to_string(length);
    Report(what, Sweep([&] { return varnok::DecodeText(cipher, "secret"); },
                       [&](const Ending& e) { ExpectResult(e, want, what); }));
    // Lenient reading: a broken pair and an odd tail go through the same path.
    if (length > 2) {
      cipher[4] = 'Z';
      cipher += '7';
      const std::string lenient = varnok::DecodeText(cipher, "secret");
      Report(what + " lenient", Sweep([&] { return varnok::DecodeText(cipher, "secret"); },
                                      [&](const Ending& e) { ExpectResult(e, lenient, what); }));
    }
  }
}

// Building the error message allocates; a failure there has to surface as
// bad_alloc, never as a truncated message or some other error.
TEST(AllocFailureTest, DecodeErrorPathEndsWithTheMessageOrOutOfMemory) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "'$' is not a valid integer value"},
      {"ZZ12", "'$ZZ' is not a valid integer value"},
      {"G", "'$G' is not a valid integer value"},
      {"0g" + std::string(5000, 'A'), "'$0g' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    const std::string& cipher = c.first;
    const std::string& message = c.second;
    const Tally tally = Sweep([&] { return varnok::DecodeText(cipher, "key"); },
                              [&](const Ending& e) {
                                ASSERT_TRUE(e.convertError) << "no error for '" << cipher << "'";
                                EXPECT_EQ(std::string(e.convertError->what()), message);
                              });
    Report("decode error '" + cipher.substr(0, 4) + "'", tally);
    EXPECT_GT(tally.points, 0U) << "the message was built without allocating";
  }
}
