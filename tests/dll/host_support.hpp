// What the host tests share: the loaded DLL, counted strings as a host
// builds them, BSTRs held by the test, and calls with their outcome.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <oleauto.h>

#include "seh_capture.hpp"
#include "varnok.h"

namespace varnok::test {

// Varnok.dll, loaded from beside the test program, with its exports found
// by name.
struct Dll {
  HMODULE module;
  VarnokExportFn getString;
  VarnokExportFn varnokJmpt;
};

// Loaded once for the whole run; fails the calling test if it cannot be.
const Dll& TheDll();

// A counted string laid out as a host lays it out: [count][length][bytes][0].
// The length field can be set apart from the bytes to build malformed ones.
class HostString {
 public:
  explicit HostString(std::string_view bytes, std::int32_t count = 1)
      : HostString(bytes, count, static_cast<std::int32_t>(bytes.size())) {}
  HostString(std::string_view bytes, std::int32_t count, std::int32_t lengthField)
      : words_(2 + (bytes.size() + 1 + 3) / 4, 0) {
    words_[0] = count;
    words_[1] = lengthField;
    std::memcpy(Chars(), bytes.data(), bytes.size());
  }

  // `length` copies of `byte`, built in place: a string of hundreds of MiB
  // needs no second copy beside it.
  struct Filled {
    std::size_t length;
    char byte;
  };
  explicit HostString(Filled filled, std::int32_t count = 1)
      : words_(2 + (filled.length + 1 + 3) / 4, 0) {
    words_[0] = count;
    words_[1] = static_cast<std::int32_t>(filled.length);
    std::memset(Chars(), filled.byte, filled.length);
  }

  [[nodiscard]] const char* get() const { return Chars(); }
  [[nodiscard]] std::int32_t Count() const {
    return std::atomic_ref<std::int32_t>(const_cast<std::int32_t&>(words_[0])).load();
  }

 private:
  [[nodiscard]] char* Chars() const {
    return reinterpret_cast<char*>(const_cast<std::int32_t*>(words_.data() + 2));
  }
  std::vector<std::int32_t> words_;
};

// Puts the calling thread in another locale, and so CP_THREAD_ACP in
// another code page, for one scope.
class ThreadLocale {
 public:
  explicit ThreadLocale(LCID locale) : saved_(GetThreadLocale()) { ok_ = SetThreadLocale(locale); }
  ~ThreadLocale() { SetThreadLocale(saved_); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  [[nodiscard]] bool ok() const { return ok_ != FALSE; }

 private:
  LCID saved_;
  BOOL ok_;
};

struct BstrFree {
  void operator()(BSTR s) const noexcept { SysFreeString(s); }
};
using UniqueBstr = std::unique_ptr<OLECHAR, BstrFree>;

// The BSTR's characters, by its stored length.
[[nodiscard]] std::wstring Wide(BSTR s);

// `bytes` as MultiByteToWideChar reads them in `codePage`.
[[nodiscard]] std::wstring Widen(std::string_view bytes, UINT codePage = CP_THREAD_ACP);

// Cipher text is ASCII: its characters as bytes.
[[nodiscard]] std::string Narrow(const std::wstring& ascii);

// One export call: the slot's value afterwards, or the exception raised.
struct Outcome {
  BSTR slot = nullptr;
  std::optional<SehRecord> error;
};

// Calls `fn` with the slot holding `slot`; the caller owns what comes back.
Outcome Call(VarnokExportFn fn, BSTR slot, const char* text, const char* key);

// Whether `error` is Varnok's exception of `kind` with `message`, as
// varnok.h describes it: the code, not continuable, three parameters, the
// message's length, and the message itself, zero-terminated, at the address
// given. For EXPECT_TRUE and ASSERT_TRUE, so that a failure names the line
// of the test.
[[nodiscard]] ::testing::AssertionResult IsVarnokError(const std::optional<SehRecord>& error,
                                                       ULONG_PTR kind, std::string_view message);
[[nodiscard]] ::testing::AssertionResult IsVarnokError(const Outcome& outcome, ULONG_PTR kind,
                                                       std::string_view message);

// Successful calls, giving the result as an owned BSTR; fail the test (and
// return null) on an exception.
UniqueBstr Encode(const char* text, const char* key);
UniqueBstr Decode(const char* cipherText, const char* key);

}  // namespace varnok::test
