/*
 * Runs one export call and the same operation in the core, then compares the two and returns a
 * gtest result that says where they part. Encoding draws its own seed, so that check reads the
 * seed out of the DLL's result and has the core encode again under it; decoding is compared
 * directly, errors included. Both checks note the strings' reference counts before the call and
 * compare them last, so a wrong result is reported ahead of a wrong count. The comparison of
 * decoded text can tell every byte apart only in a locale for which EveryByteHasItsOwnCharacter
 * holds.
 */
#include "core_agreement.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

// Lowercase digits give -1 as well, so an encoder that wrote "7f" for "7F" fails the check.
int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Stops at the end of the shorter string: "AB" against "ABC" gives 2, the shorter length.
std::size_t FirstDifference(std::wstring_view a, std::wstring_view b) {
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first -
                                  a.begin());
}

::testing::AssertionResult CountsKept(const HostString& a, std::int32_t countA, const HostString& b,
                                      std::int32_t countB) {
  if (a.Count() != countA || b.Count() != countB) {
    return ::testing::AssertionFailure()
           << "reference counts " << a.Count() << " and " << b.Count() << " afterwards, " << countA
           << " and " << countB << " before";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult EncodesAsTheCore(AsPassed text, AsPassed key) {
  const std::int32_t textCount = text.string.Count();
  const std::int32_t keyCount = key.string.Count();
  const Outcome out = Call(TheDll().varnokJmpt, nullptr, text.string.get(), key.string.get());
  // Takes ownership before the checks, so that each early return frees the string.
  const UniqueBstr result(out.slot);
  if (out.error) {
    return ::testing::AssertionFailure()
           << "VarnokJmpt raised " << std::hex << out.error->code << ": " << out.error->message;
  }
  const std::wstring wide = Wide(result.get());
  // Two digits for the seed and two per byte, so 3 bytes give 8 characters. Passing this also
  // ensures that the seed pair read below exists, even for an empty text.
  if (wide.size() != 2 + 2 * text.bytes.size()) {
    return ::testing::AssertionFailure()
           << wide.size() << " characters for a text of " << text.bytes.size() << " bytes";
  }
  const auto notHex =
      std::find_if(wide.begin(), wide.end(), [](wchar_t c) { return HexDigit(c) < 0; });
  if (notHex != wide.end()) {
    return ::testing::AssertionFailure()
           << "character " << (notHex - wide.begin()) << " is U+" << std::hex
           << static_cast<unsigned>(*notHex) << ", not an uppercase hex digit";
  }
  const std::uint8_t seed = reference::SeedOf(Narrow(wide));
  const std::string core = EncodeTextWithSeed(text.bytes, key.bytes, seed);
  // The core's text is all ASCII hex digits, so widening char by char changes no value.
  const std::wstring expected(core.begin(), core.end());
  if (wide != expected) {
    return ::testing::AssertionFailure()
           << "differs from the core (seed " << int{seed} << ") at character "
           << FirstDifference(wide, expected) << " of " << wide.size();
  }
  return CountsKept(text.string, textCount, key.string, keyCount);
}

::testing::AssertionResult EncodesAsTheCore(std::string_view text, std::string_view key) {
  const HostString t(text), k(key);
  return EncodesAsTheCore({t, text}, {k, key});
}

::testing::AssertionResult DecodesAsTheCore(AsPassed cipherText, AsPassed key) {
  // Stays empty if the core raises, which keeps an error distinct from a text that decodes to
  // nothing.
  std::optional<std::string> coreText;
  std::string coreMessage;
  try {
    coreText = DecodeText(cipherText.bytes, key.bytes);
  } catch (const EConvertError& e) {
    coreMessage = SeedPairMessage(e.SeedPair(), MessageForm::kExact);
  }

  const std::int32_t textCount = cipherText.string.Count();
  const std::int32_t keyCount = key.string.Count();
  // A slot that starts out non-null shows whether an error leaves it alone. It is freed here only
  // on the error path; after a success, only what the slot then holds is.
  BSTR held = SysAllocString(L"held");
  const Outcome out = Call(TheDll().getString, held, cipherText.string.get(), key.string.get());
  if (out.error) {
    const UniqueBstr kept(held);
    if (coreText) {
      return ::testing::AssertionFailure()
             << "GetString raised '" << out.error->message << "' where the core decodes";
    }
    // Compares pointers, so a new string with equal text would fail too.
    if (out.slot != held) return ::testing::AssertionFailure() << "the slot changed on error";
    // The DLL's message is the exact form, raw pair and all, and its
    // parameters carry its true length, a zero byte in the pair included.
    if (out.error->code != VARNOK_EXCEPTION_CODE ||
        out.error->parameters[0] != ULONG_PTR{VARNOK_ERROR_CONVERT} ||
        out.error->message != coreMessage) {
      return ::testing::AssertionFailure()
             << "GetString raised " << std::hex << out.error->code << " '" << out.error->message
             << "', the core '" << coreMessage << "'";
    }
    return CountsKept(cipherText.string, textCount, key.string, keyCount);
  }

  const UniqueBstr result(out.slot);
  if (!coreText) {
    return ::testing::AssertionFailure()
           << "GetString returned where the core raised '" << coreMessage << "'";
  }
  const std::wstring wide = Wide(result.get());
  const std::wstring expected = Widen(*coreText);
  if (wide != expected) {
    return ::testing::AssertionFailure()
           << wide.size() << " characters, " << expected.size()
           << " from the core; first difference at " << FirstDifference(wide, expected);
  }
  return CountsKept(cipherText.string, textCount, key.string, keyCount);
}

::testing::AssertionResult DecodesAsTheCore(std::string_view cipherText, std::string_view key) {
  const HostString c(cipherText), k(key);
  return DecodesAsTheCore({c, cipherText}, {k, key});
}

// If two bytes shared a character, a wrong decode could pass for a right one. The size test
// catches code pages that join two bytes into one character, the set catches repeats.
bool EveryByteHasItsOwnCharacter() {
  std::string every(256, '\0');
  for (std::size_t b = 0; b < every.size(); ++b) every[b] = static_cast<char>(b);
  const std::wstring wide = Widen(every);
  return wide.size() == every.size() && std::set<wchar_t>(wide.begin(), wide.end()).size() == 256;
}

}  // namespace varnok::test
