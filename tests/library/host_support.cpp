/*
 * Loads the DLL once and gives the tests ways to call its exports, convert strings and check
 * errors. Encode and Decode go through Checked, which reports an exception as a test failure.
 * Checked uses Call, which runs the export under CatchSeh and returns the exception and the slot
 * without judging them. Tests that expect an error use Call and pass its Outcome to their own
 * checks or to ExpectVarnokError.
 */
#include "host_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace varnok::test {

// The static is initialised once, even when several threads arrive together. If loading fails, the
// pointers stay null and later calls do not try again.
const Dll& TheDll() {
  static const Dll dll = [] {
    Dll d{};
    d.module = LoadLibraryW(L"Varnok.dll");
    if (d.module == nullptr) {
      ADD_FAILURE() << "LoadLibrary(Varnok.dll) failed, error " << GetLastError();
      return d;
    }
    d.getString = reinterpret_cast<VarnokExportFn>(
        reinterpret_cast<void*>(GetProcAddress(d.module, "GetString")));
    d.varnokJmpt = reinterpret_cast<VarnokExportFn>(
        reinterpret_cast<void*>(GetProcAddress(d.module, "VarnokJmpt")));
    return d;
  }();
  return dll;
}

// Takes the length from the BSTR itself, so zero characters inside are kept.
std::wstring Wide(BSTR s) {
  return s == nullptr ? std::wstring() : std::wstring(s, SysStringLen(s));
}

std::wstring Widen(std::string_view bytes, UINT codePage) {
  // MultiByteToWideChar treats a length of 0 as an error. Otherwise the first call measures and
  // the second converts, since a double-byte pair such as 0x82 0xA0 in code page 932 becomes one
  // character.
  if (bytes.empty()) return {};
  const int n =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

// Cuts each character down to a char, so it suits cipher text but not decoded text.
std::string Narrow(const std::wstring& ascii) {
  std::string out;
  out.reserve(ascii.size());
  for (const wchar_t c : ascii) out.push_back(static_cast<char>(c));
  return out;
}

namespace {

struct CallArgs {
  VarnokExportFn fn;
  BSTR* slot;
  const char* text;
  const char* key;
};

// An exception abandons this frame, so it must own nothing that needs destroying.
void Invoke(void* context) {
  const auto* a = static_cast<const CallArgs*>(context);
  a->fn(a->slot, a->text, a->key);
}

UniqueBstr Checked(VarnokExportFn fn, const char* text, const char* key) {
  const Outcome out = Call(fn, nullptr, text, key);
  if (out.error) {
    ADD_FAILURE() << "unexpected exception " << std::hex << out.error->code << ": "
                  << out.error->message;
  }
  return UniqueBstr(out.slot);
}

}  // namespace

Outcome Call(VarnokExportFn fn, BSTR slot, const char* text, const char* key) {
  Outcome out;
  out.slot = slot;
  // The export writes straight into out.slot, so the Outcome shows what it left there even after
  // an exception.
  CallArgs args{fn, &out.slot, text, key};
  out.error = CatchSeh(&Invoke, &args);
  return out;
}

void ExpectVarnokError(const std::optional<SehRecord>& error, ULONG_PTR kind,
                       std::string_view message, std::source_location where) {
  // Adds the caller's line to failures. The ASSERTs below leave only this function, and the
  // calling test goes on.
  const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                     "ExpectVarnokError");
  ASSERT_TRUE(error) << "no exception; expected '" << message << "'";
  EXPECT_EQ(error->code, VARNOK_EXCEPTION_CODE);
  EXPECT_EQ(error->flags, DWORD{EXCEPTION_NONCONTINUABLE});
  ASSERT_EQ(error->parameterCount, DWORD{VARNOK_EXCEPTION_PARAMS});
  EXPECT_EQ(error->parameters[0], kind);
  EXPECT_EQ(error->parameters[2], message.size());
  EXPECT_EQ(error->message, message);
  // Still readable after the unwind, and terminated.
  const auto* text =
      reinterpret_cast<const char*>(error->parameters[1]);  // NOLINT(performance-no-int-to-ptr)
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string_view(text, message.size()), message);
  EXPECT_EQ(text[message.size()], '\0');
}

void ExpectVarnokError(const Outcome& outcome, ULONG_PTR kind, std::string_view message,
                       std::source_location where) {
  ExpectVarnokError(outcome.error, kind, message, where);
}

UniqueBstr Encode(const char* text, const char* key) {
  return Checked(TheDll().varnokJmpt, text, key);
}

UniqueBstr Decode(const char* cipherText, const char* key) {
  return Checked(TheDll().getString, cipherText, key);
}

}  // namespace varnok::test
