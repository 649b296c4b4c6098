// Many threads calling both exports at once on strings they share.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "host_support.hpp"
#include "varnok/cipher.hpp"

namespace varnok::test {
namespace {

// Each round encodes the shared text, decodes that result, then runs a decode that raises, so the
// counts must balance after success and after an exception. Worker threads only add to `wrong`,
// and the expectations run on the main thread.
TEST(Threads, SharedStringsStayBalancedAndResultsRight) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 300;
  // One count for the text and one for the key, touched by every thread.
  const std::string textBytes = "shared text \x01\xFE with a few bytes";
  const HostString text(textBytes, 1), key("shared key", 1);
  const HostString bad("G0G0", 1);
  const std::wstring expected = Widen(textBytes);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        BSTR encoded = nullptr;
        TheDll().varnokJmpt(&encoded, text.get(), key.get());
        // The export picks the seed, so the cipher text is not compared, only what it decodes to.
        // This string belongs to one round and is not shared.
        const HostString cipher(Narrow(Wide(encoded)));
        BSTR decoded = nullptr;
        TheDll().getString(&decoded, cipher.get(), key.get());
        if (Wide(decoded) != expected) ++wrong;
        SysFreeString(encoded);
        SysFreeString(decoded);

        const Outcome failed = Call(TheDll().getString, nullptr, bad.get(), key.get());
        if (!failed.error || failed.error->message != "'$G0' is not a valid integer value") {
          ++wrong;
        }
      }
    });
  }
  // The counts are steady only once every thread has finished its last call.
  for (std::thread& th : threads) th.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(text.Count(), 1);
  EXPECT_EQ(key.Count(), 1);
  EXPECT_EQ(bad.Count(), 1);
}

}  // namespace
}  // namespace varnok::test
