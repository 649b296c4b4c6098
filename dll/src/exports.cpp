// The two exports and the module entry.
//
// No C++ exception may leave an export: the i686 unwinder does not take part
// in the host's structured exception handling, and our destructors would not
// run while a structured exception passes through. Nothing here throws at
// all: the DLL is built without exceptions and calls only the cipher's
// kernels, which report an unreadable seed pair as a value. So no exception
// support, unwinder or per-thread state of the C++ runtime is linked in, none
// is set up at load, and none can fail for want of memory. Each export does
// its work in a function that returns every failure as a plain record after
// everything is released, and only then, in a frame that has nothing to
// destroy, raises the structured exception.
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>

#include "code_page.hpp"
#include "counted_string.hpp"
#include "module_state.hpp"
#include "varnok.h"
#include "varnok/cipher.hpp"

namespace varnok::dll {
namespace {

// Messages that need no per-thread storage, with their terminators.
constexpr std::string_view kOutOfMemory{"Out of memory", sizeof "Out of memory"};
constexpr std::string_view kNullResult{"Result slot is null", sizeof "Result slot is null"};

struct Failure {
  ULONG_PTR kind = 0;  // 0: none
  const char* message = nullptr;
  std::size_t length = 0;  // without the terminator
};

Failure Fail(ULONG_PTR kind, std::string_view terminated) noexcept {
  return {kind, terminated.data(), terminated.size() - 1};
}

Failure OutOfMemory() noexcept { return Fail(VARNOK_ERROR_OUT_OF_MEMORY, kOutOfMemory); }

// The conversion error for `seedPair`, in the thread's message buffer, in
// the exact form: hosts may compare it. The pair may hold a zero byte, so the
// parameters carry the true length.
Failure FailConvert(std::string_view seedPair) noexcept {
  static_assert(kMessageCapacity > kMaxSeedPairMessageSize, "room for any message and its zero");
  char* message = ThreadMessage();
  if (message == nullptr) return OutOfMemory();
  const std::size_t length = SeedPairMessageInto(seedPair, MessageForm::kExact,
                                                 std::span<char>(message, kMessageCapacity - 1));
  message[length] = '\0';
  return {VARNOK_ERROR_CONVERT, message, length};
}

struct BstrFree {
  void operator()(BSTR s) const noexcept { SysFreeString(s); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrFree>;

struct BytesFree {
  void operator()(char* block) const noexcept { FreeBytes(block); }
};
using UniqueBytes = std::unique_ptr<char, BytesFree>;

// `bytes` as a new BSTR in the conversion code page, of exactly the
// converted length; null when there is no memory for it.
UniqueBstr ToBstr(std::string_view bytes) noexcept {
  // MultiByteToWideChar refuses a length of 0.
  if (bytes.empty()) return UniqueBstr(AllocateBstr(0));
  const UINT codePage = ConversionCodePage();
  const int inLength = static_cast<int>(bytes.size());
  const int wide = MultiByteToWideChar(codePage, 0, bytes.data(), inLength, nullptr, 0);
  // With no flags only an unusable code page makes it fail; there is no
  // result to give, and the error kinds have nothing closer than this.
  if (wide <= 0) return nullptr;
  UniqueBstr result(AllocateBstr(static_cast<UINT>(wide)));
  if (result &&
      MultiByteToWideChar(codePage, 0, bytes.data(), inLength, result.get(), wide) != wide) {
    result.reset();
  }
  return result;
}

enum class Direction { kDecode, kEncode };

// Results up to this size are built on the stack: a heap allocation costs
// about as much as a whole short call, and the BSTR needs one anyway.
constexpr std::size_t kStackResult = 512;

// The cipher's result for `text` and `key` as a new BSTR in `result`, or
// the failure.
Failure Convert(Direction direction, std::string_view text, std::string_view key,
                UniqueBstr& result) noexcept {
  // The result must fit MultiByteToWideChar's int lengths and a BSTR, and
  // 2 + 2m must not wrap a 32-bit size.
  std::size_t length = 0;
  if (direction == Direction::kDecode) {
    length = DecodedLength(text.size());
  } else if (text.size() <= (static_cast<std::size_t>(INT_MAX) - 2) / 2) {
    length = 2 + 2 * text.size();
  } else {
    return OutOfMemory();
  }
  if (length > static_cast<std::size_t>(INT_MAX)) return OutOfMemory();

  std::array<char, kStackResult> stack;  // NOLINT(cppcoreguidelines-pro-type-member-init)
  UniqueBytes heap;
  char* buffer = stack.data();
  if (length > stack.size()) {
    heap.reset(static_cast<char*>(AllocateBytes(length)));
    if (!heap) return OutOfMemory();
    buffer = heap.get();
  }
  const std::span<char> out(buffer, length);
  if (direction == Direction::kDecode) {
    if (!DecodeTextIntoNoThrow(text, key, out)) return FailConvert(text.substr(0, 2));
  } else {
    EncodeTextIntoNoThrow(text, key, out);
  }
  result = ToBstr(std::string_view(out.data(), out.size()));
  if (!result) return OutOfMemory();
  return {};
}

Failure Run(Direction direction, BSTR* slot, const char* text, const char* key) noexcept {
  if (slot == nullptr) return Fail(VARNOK_ERROR_NULL_RESULT, kNullResult);
  const CountedHold heldText(text);
  const CountedHold heldKey(key);
  UniqueBstr result;
  const Failure failure = Convert(direction, heldText.Bytes(), heldKey.Bytes(), result);
  if (failure.kind != 0) return failure;
  BSTR old = *slot;
  *slot = result.release();
  SysFreeString(old);
  return {};
}

// Never inlined, so that it stays a frame of its own with nothing in it.
[[gnu::noinline]] void Raise(const Failure& failure) noexcept {
  const std::array<ULONG_PTR, VARNOK_EXCEPTION_PARAMS> params = {
      failure.kind, reinterpret_cast<ULONG_PTR>(failure.message), failure.length};
  RaiseException(VARNOK_EXCEPTION_CODE, EXCEPTION_NONCONTINUABLE, VARNOK_EXCEPTION_PARAMS,
                 params.data());
}

}  // namespace
}  // namespace varnok::dll

extern "C" {

void __stdcall GetString(BSTR* result, const char* cipherText, const char* key) {
  const auto failure = varnok::dll::Run(varnok::dll::Direction::kDecode, result, cipherText, key);
  if (failure.kind != 0) varnok::dll::Raise(failure);
}

void __stdcall VarnokJmpt(BSTR* result, const char* text, const char* key) {
  const auto failure = varnok::dll::Run(varnok::dll::Direction::kEncode, result, text, key);
  if (failure.kind != 0) varnok::dll::Raise(failure);
}

// The C runtime starts before this and stops after it. The DLL's own state
// (module_state.hpp) is made here and destroyed here.
BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return varnok::dll::StartModule() ? TRUE : FALSE;
    case DLL_THREAD_DETACH:
      varnok::dll::EndThread();
      break;
    case DLL_PROCESS_DETACH:
      varnok::dll::EndModule();
      break;
    default:
      break;
  }
  return TRUE;
}

}  // extern "C"
