// The two exports and the module entry.
//
// No C++ exception may leave an export: the i686 unwinder does not take part
// in the host's structured exception handling, and our destructors would not
// run while a structured exception passes through. So each export runs all
// C++ work in a noexcept function that turns every failure into a plain
// record after everything is released, and only then, in a frame that has
// nothing to destroy, raises the structured exception.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>

#include "code_page.hpp"
#include "counted_string.hpp"
#include "varnok.h"
#include "varnok/cipher.hpp"

namespace varnok::dll {
namespace {

constexpr std::string_view kOutOfMemory = "Out of memory";
constexpr std::string_view kNullResult = "Result slot is null";

// Longest message: "'$XY' is not a valid integer value" and its terminator.
constexpr std::size_t kMessageCapacity = 64;

// Each thread's last message. It has to outlive the raising frame (hosts
// read it after unwinding), and stays until the thread calls in again.
thread_local std::array<char, kMessageCapacity> lastMessage{};

struct Failure {
  ULONG_PTR kind = 0;  // 0: none
  std::size_t length = 0;
};

Failure Fail(ULONG_PTR kind, std::string_view message) noexcept {
  const std::size_t length = std::min(message.size(), kMessageCapacity - 1);
  std::copy_n(message.data(), length, lastMessage.begin());
  lastMessage[length] = '\0';
  return {kind, length};
}

// The seed pair may hold a zero byte, where what() ends, so the message is
// put together from its parts; the parameters carry its true length.
Failure FailConvert(const EConvertError& error) noexcept {
  std::array<char, kMessageCapacity> message{};
  auto* out = message.begin();
  for (const std::string_view part :
       {EConvertError::kHead, error.SeedPair(), EConvertError::kTail}) {
    out = std::copy(part.begin(), part.end(), out);
  }
  return Fail(VARNOK_ERROR_CONVERT,
              std::string_view(message.data(), static_cast<std::size_t>(out - message.begin())));
}

struct BstrFree {
  void operator()(BSTR s) const noexcept { SysFreeString(s); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrFree>;

// `bytes` as a new BSTR in the conversion code page, of exactly the
// converted length. Throws EOutOfMemory.
UniqueBstr ToBstr(std::string_view bytes) {
  if (bytes.empty()) {
    // MultiByteToWideChar refuses a length of 0.
    UniqueBstr empty(SysAllocStringLen(nullptr, 0));
    if (!empty) throw EOutOfMemory();
    return empty;
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) throw EOutOfMemory();
  const UINT codePage = ConversionCodePage();
  const int inLength = static_cast<int>(bytes.size());
  const int wide = MultiByteToWideChar(codePage, 0, bytes.data(), inLength, nullptr, 0);
  // With no flags only an unusable code page makes it fail; there is no
  // result to give, and the error kinds have nothing closer than this.
  if (wide <= 0) throw EOutOfMemory();
  UniqueBstr result(SysAllocStringLen(nullptr, static_cast<UINT>(wide)));
  if (!result) throw EOutOfMemory();
  if (MultiByteToWideChar(codePage, 0, bytes.data(), inLength, result.get(), wide) != wide) {
    throw EOutOfMemory();
  }
  return result;
}

enum class Direction { kDecode, kEncode };

// Results up to this size are built on the stack: a heap allocation costs
// about as much as a whole short call, and the BSTR needs one anyway.
constexpr std::size_t kStackResult = 512;

// The cipher's 8-bit result as a BSTR. Throws what the cipher throws.
UniqueBstr Convert(Direction direction, std::string_view text, std::string_view key) {
  const std::size_t length =
      direction == Direction::kDecode ? DecodedLength(text.size()) : EncodedLength(text.size());
  // The result must fit MultiByteToWideChar's int lengths and a BSTR. A
  // 32-bit cipher refuses such lengths itself; a 64-bit one would read the
  // whole text first, even where the host's length field lies.
  if (length > static_cast<std::size_t>(INT_MAX)) throw EOutOfMemory();
  if (length <= kStackResult) {
    std::array<char, kStackResult> buffer;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    const std::span<char> out(buffer.data(), length);
    if (direction == Direction::kDecode) {
      DecodeTextInto(text, key, out);
    } else {
      EncodeTextInto(text, key, out);
    }
    return ToBstr(std::string_view(out.data(), out.size()));
  }
  const std::string bytes =
      direction == Direction::kDecode ? DecodeText(text, key) : EncodeText(text, key);
  return ToBstr(bytes);
}

Failure Run(Direction direction, BSTR* slot, const char* text, const char* key) noexcept {
  if (slot == nullptr) return Fail(VARNOK_ERROR_NULL_RESULT, kNullResult);
  const CountedHold heldText(text);
  const CountedHold heldKey(key);
  try {
    UniqueBstr result = Convert(direction, heldText.Bytes(), heldKey.Bytes());
    BSTR old = *slot;
    *slot = result.release();
    SysFreeString(old);
    return {};
  } catch (const EConvertError& e) {
    return FailConvert(e);
  } catch (const std::bad_alloc&) {
    return Fail(VARNOK_ERROR_OUT_OF_MEMORY, kOutOfMemory);
  } catch (...) {
    // Nothing else is thrown by the cipher or by the code above; should a
    // library change bring something new, it still must not escape, and
    // running out of a resource is the likeliest cause.
    return Fail(VARNOK_ERROR_OUT_OF_MEMORY, kOutOfMemory);
  }
}

// Never inlined, so that it stays a frame of its own with nothing in it.
[[gnu::noinline]] void Raise(const Failure& failure) noexcept {
  const std::array<ULONG_PTR, VARNOK_EXCEPTION_PARAMS> params = {
      failure.kind, reinterpret_cast<ULONG_PTR>(lastMessage.data()), failure.length};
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

// The run-time support starts before this and stops after it; the library
// has nothing of its own to do at attach or detach.
BOOL WINAPI DllMain(HINSTANCE /*module*/, DWORD /*reason*/, LPVOID /*reserved*/) { return TRUE; }

}  // extern "C"
