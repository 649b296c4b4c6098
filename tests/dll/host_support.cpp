/*
 * Calls the DLL's exports as a host would and turns what happens into values a test can assert on.
 * Encode and Decode pass through Checked to Call, which runs the export under CatchSeh and returns
 * the slot together with any captured exception. IsVarnokError then judges that exception field by
 * field, while the string helpers bring BSTRs and byte strings into comparable form.
 */
#include "host_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace varnok::test {

const Dll& TheDll() {
  static const Dll dll = [] {
    Dll d{};
    d.module = LoadLibraryW(L"Varnok.dll");
    // The failure is recorded inside the one-time initializer, so only the first caller reports
    // it; later callers get the same null pointers.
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

std::wstring Wide(BSTR s) {
  // A null BSTR reads as empty, so a test that must tell null from zero length has to look at the
  // slot itself.
  return s == nullptr ? std::wstring() : std::wstring(s, SysStringLen(s));
}

std::wstring Widen(std::string_view bytes, UINT codePage) {
  // MultiByteToWideChar rejects a length of 0, so empty input never reaches it.
  if (bytes.empty()) return {};
  // With no output buffer the call only returns the number of characters needed; the explicit
  // length means no terminator is counted.
  const int n =
      MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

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
  // The export works directly on the outcome's slot, so a call that raises before storing leaves
  // the caller's value there.
  out.slot = slot;
  CallArgs args{fn, &out.slot, text, key};
  out.error = CatchSeh(&Invoke, &args);
  return out;
}

::testing::AssertionResult IsVarnokError(const std::optional<SehRecord>& error, ULONG_PTR kind,
                                         std::string_view message) {
  if (!error) return ::testing::AssertionFailure() << "no exception; '" << message << "' expected";
  if (error->code != VARNOK_EXCEPTION_CODE || error->flags != DWORD{EXCEPTION_NONCONTINUABLE} ||
      error->parameterCount != DWORD{VARNOK_EXCEPTION_PARAMS}) {
    return ::testing::AssertionFailure()
           << "exception " << std::hex << error->code << ", flags " << error->flags << ", "
           << std::dec << error->parameterCount << " parameters";
  }
  if (error->parameters[0] != kind || error->parameters[2] != message.size() ||
      error->message != message) {
    return ::testing::AssertionFailure()
           << "kind " << error->parameters[0] << ", length " << error->parameters[2] << ", '"
           << error->message << "'; expected kind " << kind << ", '" << message << "'";
  }
  // Still readable after the unwind, and terminated.
  const auto* text =
      reinterpret_cast<const char*>(error->parameters[1]);  // NOLINT(performance-no-int-to-ptr)
  // The null test must come first, as the rest reads through the pointer. For "Out of memory", 13
  // bytes are compared and text[13] must be zero.
  if (text == nullptr || std::string_view(text, message.size()) != message ||
      text[message.size()] != '\0') {
    return ::testing::AssertionFailure() << "the message's address does not hold it, terminated";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsVarnokError(const Outcome& outcome, ULONG_PTR kind,
                                         std::string_view message) {
  return IsVarnokError(outcome.error, kind, message);
}

UniqueBstr Encode(const char* text, const char* key) {
  return Checked(TheDll().varnokJmpt, text, key);
}

UniqueBstr Decode(const char* cipherText, const char* key) {
  return Checked(TheDll().getString, cipherText, key);
}

}  // namespace varnok::test
