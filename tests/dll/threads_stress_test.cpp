// Eight threads of 100,000 calls each on counted strings they all share: every
// reference count balanced at the end, every result right.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "host_support.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

using namespace std::string_literals;

constexpr int kThreads = 8;
constexpr int kCallsPerThread = 100000;

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

TEST(ThreadStress, EightThreadsOfAHundredThousandCallsOnSharedStrings) {
  const std::string textBytes =
      "shared by all \x01\x7F\x80\xFE\xFF and long enough to cycle the key";
  const std::string keyBytes = "k\x00y\xFF"s;
  const std::string cipherBytes = EncodeTextWithSeed(textBytes, keyBytes, 0xFF);
  // The counts start where holding is most delicate: at 0, one below the
  // maximum (only one thread at a time can hold it), and constant.
  const HostString text(textBytes, 0);
  const HostString key(keyBytes, INT_MAX - 1);
  const HostString cipher(cipherBytes, 1);
  const HostString bad("G0", -1);
  const std::wstring decodedText = Widen(DecodeText(cipherBytes, keyBytes));

  std::atomic<int> wrong{0};
  std::latch start(kThreads + 1);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      int mistakes = 0;
      std::string last = cipherBytes;  // this thread's latest encoding
      // Four calls a round: encode, decode the shared cipher text, decode
      // this thread's own, and a decode that fails.
      for (int i = 0; i < kCallsPerThread; i += 4) {
        BSTR encoded = nullptr;
        TheDll().varnokJmpt(&encoded, text.get(), key.get());
        const UniqueBstr encodedOwner(encoded);
        const std::wstring wide = Wide(encoded);
        const int high = wide.size() >= 2 ? HexValue(wide[0]) : -1;
        const int low = wide.size() >= 2 ? HexValue(wide[1]) : -1;
        if (high < 0 || low < 0) {
          ++mistakes;
        } else {
          last = Narrow(wide);
          if (last !=
              EncodeTextWithSeed(textBytes, keyBytes, static_cast<std::uint8_t>(16 * high + low))) {
            ++mistakes;
          }
        }

        BSTR decoded = nullptr;
        TheDll().getString(&decoded, cipher.get(), key.get());
        const UniqueBstr decodedOwner(decoded);
        if (Wide(decoded) != decodedText) ++mistakes;

        const HostString own(last);
        BSTR roundTrip = nullptr;
        TheDll().getString(&roundTrip, own.get(), key.get());
        const UniqueBstr roundTripOwner(roundTrip);
        if (Wide(roundTrip) != Widen(DecodeText(last, keyBytes))) ++mistakes;

        const Outcome failed = Call(TheDll().getString, nullptr, bad.get(), key.get());
        if (!failed.error || failed.error->message != "'$G0' is not a valid integer value") {
          ++mistakes;
        }
      }
      wrong += mistakes;
    });
  }
  const auto began = std::chrono::steady_clock::now();
  start.arrive_and_wait();
  for (std::thread& th : threads) th.join();
  const auto took = std::chrono::steady_clock::now() - began;
  RecordProperty("calls", kThreads * kCallsPerThread);
  RecordProperty(
      "milliseconds",
      static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(text.Count(), 0);
  EXPECT_EQ(key.Count(), INT_MAX - 1);
  EXPECT_EQ(cipher.Count(), 1);
  EXPECT_EQ(bad.Count(), -1);
}

}  // namespace
}  // namespace varnok::test
