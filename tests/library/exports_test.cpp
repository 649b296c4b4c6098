// The calling contract of both exports, as a host sees it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host_support.hpp"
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
  // MAKEINTRESOURCEA puts the ordinal where the name pointer would go, and GetProcAddress then
  // looks up by number.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(1))),
            reinterpret_cast<void*>(dll.getString));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(dll.module, MAKEINTRESOURCEA(2))),
            reinterpret_cast<void*>(dll.varnokJmpt));
  // Ordinals 1 and 2 are taken and 3 must be free. The stdcall-decorated name, with its 12 bytes
  // of arguments as the suffix, must not be exported either.
  EXPECT_EQ(GetProcAddress(dll.module, MAKEINTRESOURCEA(3)), nullptr);
  EXPECT_EQ(GetProcAddress(dll.module, "GetString@12"), nullptr);
}

#if defined(__i386__)
// x86 only: x64 has a single calling convention, in which the caller owns
// the stack.

// Pushes the three arguments, calls, and gives how far esp moved: 0 when the
// export removed its 12 bytes, 12 when it left them to the caller.
std::intptr_t StackDrift(VarnokExportFn fn, BSTR* slot, const char* text, const char* key) {
  // Four-byte slots: the function is at offset 0, then slot at 4, text at 8 and key at 12. The
  // pushes go from 12 down to 4, which leaves slot on top of the stack as the first argument.
  const void* frame[4] = {reinterpret_cast<void*>(fn), slot, text, key};
  std::intptr_t drift = 0;
  // edi keeps esp from before the pushes, and the callee must preserve it. If the callee left the
  // arguments, esp is still 12 lower and edi - esp gives 12. Restoring esp from edi at the end
  // keeps this function's own stack right in either case.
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

// The results are checked as well as the drift, so arguments passed in the wrong order would show
// up too.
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

// An empty text still encodes to its seed pair, 2 + 2 * 0 = 2 characters. Decoding an empty text
// fails instead, because there is no seed pair to read, and the message quotes nothing after the
// '$'.
TEST(Exports, NullArgumentsAreEmptyStrings) {
  const UniqueBstr encoded = Encode(nullptr, nullptr);
  const std::string cipher = Narrow(Wide(encoded.get()));
  ASSERT_EQ(cipher.size(), 2U);
  // The seed is not known beforehand, so the test can only ask for uppercase hex digits.
  EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);

  const Outcome out = Call(TheDll().getString, nullptr, nullptr, nullptr);
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message, "'$' is not a valid integer value");
  EXPECT_EQ(out.slot, nullptr);
}

TEST(Exports, LengthFieldAloneSetsTheLength) {
  // Zero bytes inside text and key are data.
  const std::string textBytes("a\0b\0"sv);
  // The sv literals keep the zero bytes. Built from a plain char pointer, the text would stop
  // after "a" and the key after "k".
  const std::string keyBytes("k\0y"sv);
  const HostString text(textBytes), key(keyBytes);
  // The temporary UniqueBstr lives until the end of the full expression, so Wide copies the
  // characters before they are freed. Four text bytes must give 2 + 2 * 4 = 10 characters.
  const std::string cipher = Narrow(Wide(Encode(text.get(), key.get()).get()));
  ASSERT_EQ(cipher.size(), 2 + 2 * textBytes.size());
  // The first pair holds the seed the export used. Giving it to the core makes the expected cipher
  // text exact.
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
  // Read as empty, this text has no seed pair, so it fails just as a null one does.
  const Outcome out = Call(TheDll().getString, nullptr, negativeText.get(), key.get());
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message, "'$' is not a valid integer value");
}

TEST(Exports, SlotGetsANewStringAndTheOldIsFreed) {
  const HostString text("slot"), key("k");
  // A null slot just gets one.
  Outcome first = Call(TheDll().varnokJmpt, nullptr, text.get(), key.get());
  ASSERT_FALSE(first.error);
  ASSERT_NE(first.slot, nullptr);

  // A held BSTR is replaced; with OANOCACHE=1 a double free of the old one
  // (ours below, after the library's) would corrupt the heap.
  const HostString cipher(Narrow(Wide(first.slot)));
  // The call takes over this string and replaces it in the slot. An Outcome's slot is a plain BSTR
  // without an owner, so the test frees the final one itself.
  BSTR old = first.slot;
  Outcome second = Call(TheDll().getString, old, cipher.get(), key.get());
  ASSERT_FALSE(second.error);
  ASSERT_NE(second.slot, nullptr);
  EXPECT_EQ(Wide(second.slot), L"slot");
  SysFreeString(second.slot);
}

// Call always passes the address of a real slot, so this test goes to CatchSeh directly.
TEST(Exports, NullSlotAddressIsAnErrorAndTouchesNothing) {
  const HostString text("abc"), key("k");
  for (VarnokExportFn fn : {TheDll().varnokJmpt, TheDll().getString}) {
    const std::optional<SehRecord> error = CatchSeh([&] { fn(nullptr, text.get(), key.get()); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, VARNOK_EXCEPTION_CODE);
    EXPECT_EQ(error->parameters[0], ULONG_PTR{VARNOK_ERROR_NULL_RESULT});
    EXPECT_EQ(error->message, "Result slot is null");
    EXPECT_EQ(text.Count(), 1);
    EXPECT_EQ(key.Count(), 1);
  }
}

// --- errors -----------------------------------------------------------------

struct ErrorCase {
  // Becomes the test's name suffix, so it may hold only letters, digits and underscores, and must
  // be unique in the suite.
  const char* name;
  // A std::string, as is the message, so that a zero byte inside can be part of the case.
  std::string cipherText;
  std::string message;
};

class DecodeErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(DecodeErrors, RaiseTheDocumentedRecordAndKeepTheSlot) {
  const ErrorCase& c = GetParam();
  const HostString cipher(c.cipherText), key("key");
  // `held` stays the owner throughout. The failed call must leave the same pointer in the slot, so
  // out.slot is not freed separately.
  const UniqueBstr held(SysAllocString(L"held"));
  const Outcome out = Call(TheDll().getString, held.get(), cipher.get(), key.get());

  ASSERT_TRUE(out.error);
  const SehRecord& e = *out.error;
  // Written as a number, so this check does not move with VARNOK_EXCEPTION_CODE.
  EXPECT_EQ(e.code, 0xE0564E4BUL);
  EXPECT_EQ(e.flags, DWORD{EXCEPTION_NONCONTINUABLE});
  ASSERT_EQ(e.parameterCount, 3U);
  EXPECT_EQ(e.parameters[0], ULONG_PTR{VARNOK_ERROR_CONVERT});
  // Parameter 0 is the kind of error, 1 the message's address and 2 its length without the
  // terminator. CatchSeh copied e.message during dispatch; the checks below read the address
  // again.
  EXPECT_EQ(e.parameters[2], c.message.size());
  EXPECT_EQ(e.message, c.message);
  // Terminated, and still readable after the unwind.
  const auto* text =
      reinterpret_cast<const char*>(e.parameters[1]);  // NOLINT(performance-no-int-to-ptr)
  EXPECT_EQ(text[c.message.size()], '\0');
  EXPECT_EQ(std::string_view(text, c.message.size()), c.message);

  EXPECT_EQ(out.slot, held.get());
  EXPECT_EQ(Wide(out.slot), L"held");
  EXPECT_EQ(cipher.Count(), 1);
  EXPECT_EQ(key.Count(), 1);
}

// Only the first two characters are quoted: "ZZ0102" gives '$ZZ'. They appear as raw bytes, even
// zero or above 0x7F. In the last case the literal is split so that "\0" and "1" are not read as
// one octal escape, and the length is given because of the zero: 2 + 2 + 30 = 34 bytes.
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
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->code, VARNOK_EXCEPTION_CODE);
  EXPECT_EQ(out.error->flags, DWORD{EXCEPTION_NONCONTINUABLE});
  ASSERT_EQ(out.error->parameterCount, 3U);
  EXPECT_EQ(out.error->parameters[0], ULONG_PTR{VARNOK_ERROR_OUT_OF_MEMORY});
  EXPECT_EQ(out.error->parameters[2], 13U);
  EXPECT_EQ(out.error->message, "Out of memory");
  EXPECT_EQ(out.slot, held.get());
  EXPECT_EQ(huge.Count(), 3);
  EXPECT_EQ(key.Count(), 2);
}

// --- reference counts ---------------------------------------------------------

// After every call, whatever its outcome, the counts are what they were.
TEST(Exports, CountsAreRestoredOnEveryPath) {
  // The edges matter: adding one to INT_MAX or taking one from INT_MIN would overflow, and -1
  // marks a constant string. Each count runs through two calls that succeed and two that raise.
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
      // A step that raised leaves the slot null, which SysFreeString accepts, so both outcomes
      // share this line.
      SysFreeString(out.slot);
      EXPECT_EQ(s.text->Count(), count);
      EXPECT_EQ(key.Count(), count);
    }
  }
}

// The same string as text and key is held twice and released twice.
TEST(Exports, OneStringAsTextAndKey) {
  // Valid hex, so it can also be decoded: 0A is the seed, and 1B and 2C carry two bytes.
  const HostString both("0A1B2C", 4);
  const UniqueBstr encoded = Encode(both.get(), both.get());
  EXPECT_EQ(both.Count(), 4);
  const UniqueBstr decoded = Decode(both.get(), both.get());
  EXPECT_EQ(both.Count(), 4);
  EXPECT_EQ(Wide(decoded.get()), Widen(DecodeText("0A1B2C", "0A1B2C")));
}

}  // namespace
}  // namespace varnok::test
