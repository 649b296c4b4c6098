// The tool's code-page conversion, on cp1252 and cp932: every conversion
// either fails with a message that points inside the input, or is exact, so
// converting back gives the input again; nothing is replaced or dropped.
//
// Input: [code page selector byte] [bytes to the end], taken once as code
// page bytes and once as UTF-8.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codepage.hpp"
#include "errors.hpp"
#include "fuzz_check.hpp"

namespace {

using varnok::fuzz::Fail;
using varnok::tool::CodePage;
using varnok::tool::ItemError;

// The 1-based position a message names after "byte ", or 0.
std::size_t NamedPosition(std::string_view message) {
  const std::size_t at = message.find("byte ");
  if (at == std::string_view::npos) return 0;
  std::size_t position = 0;
  const char* begin = message.data() + at + 5;
  std::from_chars(begin, message.data() + message.size(), position);
  return position;
}

void CheckPosition(const ItemError& e, std::string_view input) {
  const std::size_t position = NamedPosition(e.what());
  if (position == 0 || position > input.size()) Fail("error names no byte inside the input");
}

bool IsUtf8(std::string_view s) {
  while (!s.empty()) {
    const long c = varnok::tool::DecodeUtf8(s);
    if (c < 0) return false;
    s.remove_prefix(c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // Opened once: iconv descriptors are dear to open, and reset before each use.
  static std::array<CodePage, 2> pages = {CodePage("cp1252"), CodePage("cp932")};
  CodePage& page = pages[data[0] % pages.size()];
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  // As code page bytes.
  try {
    const std::string utf8 = page.ToUtf8(input);
    if (!IsUtf8(utf8)) Fail("ToUtf8 gave invalid UTF-8");
    const std::string back = page.FromUtf8(utf8);
    // cp932 has byte sequences that share a character, so only the text
    // has to survive the trip back there.
    if (page.ToUtf8(back) != utf8) Fail("ToUtf8 text does not survive FromUtf8");
    if (data[0] % pages.size() == 0 && back != input) Fail("cp1252 bytes changed on a round trip");
  } catch (const ItemError& e) {
    CheckPosition(e, input);
  }

  // As UTF-8 text.
  try {
    const std::string bytes = page.FromUtf8(input);
    if (page.ToUtf8(bytes) != input) Fail("FromUtf8 replaced a character");
  } catch (const ItemError& e) {
    CheckPosition(e, input);
  }
  return 0;
}
