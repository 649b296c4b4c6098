// The conversion code page: the decision itself, and its effect under a
// double-byte code page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "code_page.hpp"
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

TEST(CodePage, DoubleByteLeadAndTrailBecomeOneCharacter) {
  // U+3042 HIRAGANA LETTER A is 0x82 0xA0 in code page 932.
  const std::string bytes = "\x82\xA0";
  const std::string cipher = EncodeTextWithSeed(bytes, "key", 0x5A);
  const HostString cipherString(cipher), key("key");

  const ThreadLocale japanese(MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT));
  ASSERT_TRUE(japanese.ok());
  const UniqueBstr decoded = Decode(cipherString.get(), key.get());
  EXPECT_EQ(Wide(decoded.get()), std::wstring(1, wchar_t{0x3042}));
}

}  // namespace
}  // namespace varnok::test
