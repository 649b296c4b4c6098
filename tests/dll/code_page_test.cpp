// The conversion code page: the decision itself, and its effect under a
// double-byte code page on the Windows version Wine reports.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "code_page.hpp"
#include "core_agreement.hpp"
#include "host_support.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok::test {
namespace {

struct Decision {
  std::uint32_t version;
  std::string_view localeText;
  std::uint32_t codePage;
};

TEST(CodePage, DecidedByVersionThenLocale) {
  const Decision cases[] = {
      // Windows 2000 and later: the calling thread's code page.
      {0x08930005, "1252", CP_THREAD_ACP},  // 2000
      {0x1DB10106, "932", CP_THREAD_ACP},   // 7
      {0x4A61000A, "", CP_THREAD_ACP},      // 10
      // NT 4 and 3.51, and the 9x line (high bit set): the locale's number.
      {0x05650004, "1252", 1252},
      {0x04210003, "932", 932},
      {0xC0000A04, "1251", 1251},  // 98
      {0xC0000005, "936", 936},    // 9x with a major version above 4
      // Not a number: the system ANSI code page.
      {0x05650004, "", 0},
      {0x05650004, "12a", 0},
      {0x05650004, "-1", 0},
      {0x05650004, " 932", 0},
      {0x05650004, "99999999999", 0},
  };
  for (const Decision& d : cases) {
    EXPECT_EQ(dll::ChooseCodePage(d.version, d.localeText), d.codePage)
        << std::hex << d.version << " '" << d.localeText << "'";
  }
}

// What Wine was told to report, from the test's environment, against the
// true version (RtlGetVersion). GetVersion, which the library reads, says
// 6.2 for anything later unless the program's manifest names Windows 10;
// both are shown.
TEST(CodePage, WindowsVersionIsTheOneThePrefixWasSetTo) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  ASSERT_NE(rtlGetVersion, nullptr);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_EQ(rtlGetVersion(&info), 0);
  const std::string reported =
      std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
  const DWORD version = GetVersion();
  RecordProperty("windows_version", reported);
  std::printf("Windows %s (build %lu); GetVersion 0x%08lX\n", reported.c_str(),
              static_cast<unsigned long>(info.dwBuildNumber), static_cast<unsigned long>(version));
  const char* expected = std::getenv("VARNOK_EXPECT_WINDOWS");
  if (expected == nullptr) GTEST_SKIP() << "VARNOK_EXPECT_WINDOWS is not set: nothing to compare";
  EXPECT_EQ(reported, expected);
}

// A copy of Varnok.dll under another name, loaded while this thread is in
// `localeAtLoad`: the loader takes a file of another name for another
// module, so the library starts afresh. Unloaded and deleted at the end.
class DllCopy {
 public:
  explicit DllCopy(LCID localeAtLoad) {
    std::array<wchar_t, MAX_PATH> original{};
    std::array<wchar_t, MAX_PATH> folder{};
    if (TheDll().module == nullptr ||
        GetModuleFileNameW(TheDll().module, original.data(), MAX_PATH) == 0 ||
        GetTempPathW(MAX_PATH, folder.data()) == 0) {
      return;
    }
    path_ = std::wstring(folder.data()) + L"Varnok-copy-" + std::to_wstring(GetCurrentProcessId()) +
            L".dll";
    if (CopyFileW(original.data(), path_.c_str(), FALSE) == 0) return;
    const ThreadLocale atLoad(localeAtLoad);
    if (!atLoad.ok()) return;
    module_ = LoadLibraryW(path_.c_str());
    if (module_ != nullptr) {
      getString_ = reinterpret_cast<VarnokExportFn>(
          reinterpret_cast<void*>(GetProcAddress(module_, "GetString")));
    }
  }
  ~DllCopy() {
    if (module_ != nullptr) FreeLibrary(module_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  DllCopy(const DllCopy&) = delete;
  DllCopy& operator=(const DllCopy&) = delete;

  [[nodiscard]] bool ok() const { return getString_ != nullptr && module_ != TheDll().module; }

  // GetString of the copy, called on this thread.
  [[nodiscard]] std::wstring Decode(const HostString& cipher, const HostString& key) const {
    const Outcome out = Call(getString_, nullptr, cipher.get(), key.get());
    const UniqueBstr owned(out.slot);
    if (out.error) ADD_FAILURE() << "GetString raised: " << out.error->message;
    return Wide(owned.get());
  }

 private:
  std::wstring path_;
  HMODULE module_ = nullptr;
  VarnokExportFn getString_ = nullptr;
};

constexpr LCID kJapanese = MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT);

// U+3042 HIRAGANA LETTER A is 0x82 0xA0 in code page 932 (Japanese); in
// 1252 (English) the same bytes are U+201A U+00A0. With the library loaded
// under Japanese, a thread that then turns to English gets the Japanese
// reading before Windows 2000 (the code page fixed at load), and its own
// from 2000 on.
TEST(CodePage, FixedAtLoadBeforeWindows2000AndPerCallFrom2000) {
  const std::string bytes = "\x82\xA0";
  const HostString cipher(EncodeTextWithSeed(bytes, "key", 0x5A)), key("key");
  const std::wstring japanese(1, wchar_t{0x3042});
  const std::wstring english = Widen(bytes, 1252);
  ASSERT_EQ(english, std::wstring(L"\x201A\xA0"));

  const DWORD version = GetVersion();
  const bool before2000 = (version & 0x80000000U) != 0 || (version & 0xFFU) <= 4;
  RecordProperty("rule", before2000 ? "fixed at load" : "per call");

  const DllCopy loadedUnderJapanese(kJapanese);
  ASSERT_TRUE(loadedUnderJapanese.ok());
  // The first call comes from English, so that a code page fixed at the
  // first call rather than at load would show.
  const auto turnedEnglish = [&] {
    const ThreadLocale now(kEnglishUs);
    EXPECT_TRUE(now.ok());
    return loadedUnderJapanese.Decode(cipher, key);
  };
  const std::wstring expected = before2000 ? japanese : english;
  EXPECT_EQ(turnedEnglish(), expected) << "the thread that loaded it";
  std::wstring onAnother;
  std::thread([&] { onAnother = turnedEnglish(); }).join();
  EXPECT_EQ(onAnother, expected) << "another thread";

  const ThreadLocale now(kJapanese);
  ASSERT_TRUE(now.ok());
  EXPECT_EQ(loadedUnderJapanese.Decode(cipher, key), japanese);
}

}  // namespace
}  // namespace varnok::test
