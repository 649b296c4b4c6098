// The calling contract of both exports, as a host sees it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host_support.hpp"
#include "import_hook.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

using namespace std::string_view_literals;

TEST(Exports, SameAddressByNameAndByOrdinal) {
  const Dll& dll = TheDll();
  ASSERT_NE(dll.module, nullptr);
  ASSERT_NE(dll.getString, nullptr);
  ASSERT_NE(dll.varnokJmpt, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(1))),
            reinterpret_cast<void*>(dll.getString));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(2))),
            reinterpret_cast<void*>(dll.varnokJmpt));
  EXPECT_EQ(GetProcAddress(dll.module, MAKEINTRESOURCEA(3)), nullptr);
  EXPECT_EQ(GetProcAddress(dll.module, "GetString@12"), nullptr);
}

#if defined(__i386__)
// x86 only: x64 has a single calling convention, in which the caller owns
// the stack.

// Pushes the three arguments, calls, and gives how far esp moved: 0 when the
// export removed its 12 bytes, 12 when it left them to the caller.
std::intptr_t StackDrift(VarnokExportFn fn, BSTR* slot, const char* text, const char* key) {
  const void* frame[4] = {reinterpret_cast<void*>(fn), slot, text, key};
  std::intptr_t drift = 0;
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "pushl 12(%[f])\n\t"
      "pushl 8(%[f])\n\t"
      "pushl 4(%[f])\n\t"
      "call *(%[f])\n\t"
      "movl %%edi, %%eax\n\t"
      "subl %%esp, %%eax\n\t"
      "movl %%edi, %%esp\n\t"
      : "=&a"(drift)
      : [f] "S"(frame)
      : "ecx", "edx", "edi", "memory", "cc");
  return drift;
}

TEST(Exports, RemoveTheirTwelveBytesOfArguments) {
  const HostString text("stack"), key("key");
  BSTR encoded = nullptr;
  EXPECT_EQ(StackDrift(TheDll().varnokJmpt, &encoded, text.get(), key.get()), 0);
  ASSERT_NE(encoded, nullptr);
  const HostString cipher(Narrow(Wide(encoded)));
  BSTR decoded = nullptr;
  EXPECT_EQ(StackDrift(TheDll().getString, &decoded, cipher.get(), key.get()), 0);
  EXPECT_EQ(Wide(decoded), L"stack");
  SysFreeString(encoded);
  SysFreeString(decoded);
}
#endif

TEST(Exports, NullArgumentsAreEmptyStrings) {
  const UniqueBstr encoded = Encode(nullptr, nullptr);
  const std::string cipher = Narrow(Wide(encoded.get()));
  ASSERT_EQ(cipher.size(), 2U);
  EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  const Outcome out = Call(TheDll().getString, nullptr, nullptr, nullptr);
  EXPECT_TRUE(IsVarnokError(out, VARNOK_ERROR_CONVERT, "'$' is not a valid integer value"));
  EXPECT_EQ(out.slot, nullptr);
}

TEST(Exports, LengthFieldAloneSetsTheLength) {
  // Zero bytes inside text and key are data.
  const std::string textBytes("a\0b\0"sv);
  const std::string keyBytes("k\0y"sv);
  const HostString text(textBytes), key(keyBytes);
  const std::string cipher = Narrow(Wide(Encode(text.get(), key.get()).get()));
  ASSERT_EQ(cipher.size(), 2 + 2 * textBytes.size());
  const auto seed = varnok::reference::SeedOf(cipher);
  EXPECT_EQ(cipher, EncodeTextWithSeed(textBytes, keyBytes, seed));

  const HostString cipherString(cipher);
  EXPECT_EQ(Wide(Decode(cipherString.get(), key.get()).get()), Widen(DecodeText(cipher, keyBytes)));

  // A negative length is read as empty: the text gives the seed pair alone,
  // the key behaves as the empty key.
  const HostString negativeText("abc", 1, -5), negativeKey("xyz", 1, INT_MIN);
  EXPECT_EQ(Wide(Encode(negativeText.get(), key.get()).get()).size(), 2U);
  EXPECT_EQ(Wide(Decode(cipherString.get(), negativeKey.get()).get()),
            Widen(DecodeText(cipher, "")));
  const Outcome out = Call(TheDll().getString, nullptr, negativeText.get(), key.get());
  EXPECT_TRUE(IsVarnokError(out, VARNOK_ERROR_CONVERT, "'$' is not a valid integer value"));
}

// Every SysFreeString that Varnok.dll makes, for one scope, counted by
// string: the test's own frees are not counted.
class DllFrees {
 public:
  DllFrees()
      : hook_(TheDll().module, "oleaut32.dll", "SysFreeString",
              reinterpret_cast<void*>(&Counting)) {
    original_ = reinterpret_cast<decltype(&SysFreeString)>(hook_.original());
    freed_.clear();
  }
  DllFrees(const DllFrees&) = delete;
  DllFrees& operator=(const DllFrees&) = delete;

  [[nodiscard]] bool ok() const { return hook_.ok(); }
  // The non-null strings freed so far, in order.
  [[nodiscard]] const std::vector<BSTR>& freed() const { return freed_; }

 private:
  static void WINAPI Counting(BSTR s) {
    if (s != nullptr) freed_.push_back(s);
    original_(s);
  }

  static inline decltype(&SysFreeString) original_ = nullptr;
  static inline std::vector<BSTR> freed_;
  ImportHook hook_;
};

TEST(Exports, SlotGetsANewStringAndTheOldIsFreed) {
  const HostString text("slot"), key("k");
  const DllFrees frees;
  ASSERT_TRUE(frees.ok()) << "Varnok.dll does not import SysFreeString";

  // A null slot just gets one.
  Outcome first = Call(TheDll().varnokJmpt, nullptr, text.get(), key.get());
  ASSERT_FALSE(first.error);
  ASSERT_NE(first.slot, nullptr);
  EXPECT_TRUE(frees.freed().empty());

  // A held BSTR is replaced by the new one and freed by the library, once:
  // the test must not free it again.
  const HostString cipher(Narrow(Wide(first.slot)));
  BSTR old = first.slot;
  Outcome second = Call(TheDll().getString, old, cipher.get(), key.get());
  ASSERT_FALSE(second.error);
  ASSERT_NE(second.slot, nullptr);
  EXPECT_NE(second.slot, old);
  EXPECT_EQ(Wide(second.slot), L"slot");
  EXPECT_EQ(frees.freed(), std::vector<BSTR>{old});
  SysFreeString(second.slot);
}

TEST(Exports, NullSlotAddressIsAnErrorAndTouchesNothing) {
  const HostString text("abc"), key("k");
  for (VarnokExportFn fn : {TheDll().varnokJmpt, TheDll().getString}) {
    const std::optional<SehRecord> error = CatchSeh([&] { fn(nullptr, text.get(), key.get()); });
    EXPECT_TRUE(IsVarnokError(error, VARNOK_ERROR_NULL_RESULT, "Result slot is null"));
    EXPECT_EQ(text.Count(), 1);
    EXPECT_EQ(key.Count(), 1);
  }
}

// --- errors -----------------------------------------------------------------

struct ErrorCase {
  const char* name;
  std::string cipherText;
  std::string message;
};

class DecodeErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeErrors, RaiseTheDocumentedRecordAndKeepTheSlot) {
  const ErrorCase& c = GetParam();
  const HostString cipher(c.cipherText), key("key");
  const UniqueBstr held(SysAllocString(L"held"));
  const DllFrees frees;
  const Outcome out = Call(TheDll().getString, held.get(), cipher.get(), key.get());
  EXPECT_TRUE(frees.freed().empty());

  EXPECT_EQ(VARNOK_EXCEPTION_CODE, 0xE0564E4BUL);  // the code hosts match on
  EXPECT_TRUE(IsVarnokError(out, VARNOK_ERROR_CONVERT, c.message));

  EXPECT_EQ(out.slot, held.get());
  EXPECT_EQ(Wide(out.slot), L"held");
  EXPECT_EQ(cipher.Count(), 1);
  EXPECT_EQ(key.Count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    SeedPairs, DecodeErrors,
    ::testing::Values(ErrorCase{"Empty", "", "'$' is not a valid integer value"},
                      ErrorCase{"NotHex", "ZZ0102", "'$ZZ' is not a valid integer value"},
                      ErrorCase{"SecondNotHex", "1G", "'$1G' is not a valid integer value"},
                      ErrorCase{"Space", " 1", "'$ 1' is not a valid integer value"},
                      ErrorCase{"OneCharacter", "x", "'$x' is not a valid integer value"},
                      ErrorCase{"HighByte", "\xC3\xA9", "'$\xC3\xA9' is not a valid integer value"},
                      ErrorCase{"LeadingZeroByte",
                                std::string("\0"
                                            "1",
                                            2),
                                std::string("'$\0"
                                            "1' is not a valid integer value",
                                            34)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Exports, OutOfMemoryIsRaisedAndLosesNothing) {
  // Twice this length does not fit in 32 bits: the encoder refuses it before
  // reading a byte.
  const HostString huge("abc", 3, 0x40000000);
  const HostString key("key", 2);
  const UniqueBstr held(SysAllocString(L"held"));
  const Outcome out = Call(TheDll().varnokJmpt, held.get(), huge.get(), key.get());
  EXPECT_TRUE(IsVarnokError(out, VARNOK_ERROR_OUT_OF_MEMORY, "Out of memory"));
  EXPECT_EQ(out.slot, held.get());
  EXPECT_EQ(huge.Count(), 3);
  EXPECT_EQ(key.Count(), 2);
}

// --- reference counts ---------------------------------------------------------

// After every call, whatever its outcome, the counts are what they were.
TEST(Exports, CountsAreRestoredOnEveryPath) {
  const std::int32_t counts[] = {0, 1, 7, -1, INT_MIN, INT_MAX};
  const std::string goodCipher = EncodeTextWithSeed("text", "key", 0x42);
  for (const std::int32_t count : counts) {
    SCOPED_TRACE(count);
    const HostString plain("text", count), good(goodCipher, count), bad("QQ00", count);
    const HostString key("key", count);
    const HostString huge("abc", count, 0x40000000);

    struct Step {
      VarnokExportFn fn;
      const HostString* text;
      bool fails;
    };
    const Step steps[] = {{TheDll().varnokJmpt, &plain, false},
                          {TheDll().getString, &good, false},
                          {TheDll().getString, &bad, true},
                          {TheDll().varnokJmpt, &huge, true}};
    for (const Step& s : steps) {
      const Outcome out = Call(s.fn, nullptr, s.text->get(), key.get());
      EXPECT_EQ(out.error.has_value(), s.fails);
      SysFreeString(out.slot);
      EXPECT_EQ(s.text->Count(), count);
      EXPECT_EQ(key.Count(), count);
    }
  }
}

// The counts of two strings as Varnok.dll's MultiByteToWideChar calls see
// them: in the middle of an export's work, after the cipher and before the
// result exists.
class CountsDuringTheCall {
 public:
  CountsDuringTheCall(const HostString& text, const HostString& key)
      : hook_(TheDll().module, "kernel32.dll", "MultiByteToWideChar",
              reinterpret_cast<void*>(&Peek)) {
    original_ = reinterpret_cast<decltype(&MultiByteToWideChar)>(hook_.original());
    text_ = &text;
    key_ = &key;
    seen_.clear();
  }
  ~CountsDuringTheCall() { text_ = key_ = nullptr; }
  CountsDuringTheCall(const CountsDuringTheCall&) = delete;
  CountsDuringTheCall& operator=(const CountsDuringTheCall&) = delete;

  [[nodiscard]] bool ok() const { return hook_.ok(); }
  // {text count, key count} at each conversion so far.
  [[nodiscard]] const std::vector<std::pair<std::int32_t, std::int32_t>>& seen() const {
    return seen_;
  }

 private:
  static int WINAPI Peek(UINT codePage, DWORD flags, LPCCH bytes, int length, LPWSTR out,
                         int capacity) {
    if (text_ != nullptr) seen_.emplace_back(text_->Count(), key_->Count());
    return original_(codePage, flags, bytes, length, out, capacity);
  }

  static inline decltype(&MultiByteToWideChar) original_ = nullptr;
  static inline const HostString* text_ = nullptr;
  static inline const HostString* key_ = nullptr;
  static inline std::vector<std::pair<std::int32_t, std::int32_t>> seen_;
  ImportHook hook_;
};

// While a call runs it holds one reference on each string it was given, and
// one more on a string given as both: a host that releases its own during
// the call cannot free the bytes under it. Constants (negative counts) and a
// count at its maximum are never touched.
TEST(Exports, CountsAreHeldForTheWholeCall) {
  struct Case {
    std::int32_t count;
    std::int32_t during;
  };
  const Case cases[] = {{0, 1}, {1, 2}, {7, 8}, {-1, -1}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}};
  const std::string goodCipher = EncodeTextWithSeed("text", "key", 0x42);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const HostString plain("text", c.count), good(goodCipher, c.count), key("key", c.count);
    for (const auto& [fn, text] :
         {std::pair{TheDll().varnokJmpt, &plain}, std::pair{TheDll().getString, &good}}) {
      std::vector<std::pair<std::int32_t, std::int32_t>> seen;
      {
        const CountsDuringTheCall counts(*text, key);
        ASSERT_TRUE(counts.ok()) << "Varnok.dll does not import MultiByteToWideChar";
        const Outcome out = Call(fn, nullptr, text->get(), key.get());
        ASSERT_FALSE(out.error);
        SysFreeString(out.slot);
        seen = counts.seen();
      }
      ASSERT_FALSE(seen.empty()) << "no conversion was seen";
      for (const auto& [textCount, keyCount] : seen) {
        EXPECT_EQ(textCount, c.during);
        EXPECT_EQ(keyCount, c.during);
      }
      EXPECT_EQ(text->Count(), c.count);
      EXPECT_EQ(key.Count(), c.count);
    }
    // One string as both text and key: two references while the call runs.
    const HostString both("0A1B2C", c.count);
    const CountsDuringTheCall counts(both, both);
    const Outcome out = Call(TheDll().getString, nullptr, both.get(), both.get());
    ASSERT_FALSE(out.error);
    SysFreeString(out.slot);
    ASSERT_FALSE(counts.seen().empty());
    const std::int32_t twice = c.count == c.during ? c.count : c.count + 2;
    for (const auto& seen : counts.seen()) EXPECT_EQ(seen.first, twice);
  }
}

// The same string as text and key is held twice and released twice.
TEST(Exports, OneStringAsTextAndKey) {
  const HostString both("0A1B2C", 4);
  const UniqueBstr encoded = Encode(both.get(), both.get());
  EXPECT_EQ(both.Count(), 4);
  const UniqueBstr decoded = Decode(both.get(), both.get());
  EXPECT_EQ(both.Count(), 4);
  EXPECT_EQ(Wide(decoded.get()), Widen(DecodeText("0A1B2C", "0A1B2C")));
}

}  // namespace
}  // namespace varnok::test
