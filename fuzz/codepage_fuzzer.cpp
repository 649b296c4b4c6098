// The tool's code-page conversion, on cp1252 and cp932: every conversion
// either fails with a message that points inside the input, or is exact, so
// converting back gives the input again; nothing is replaced or dropped.
//
// Converted in pieces, each gives what it gives in one call, error
// messages included.
//
// Input: [code page selector and piece size byte] [bytes to the end], taken
// once as code page bytes and once as UTF-8.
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

// What converting `input` in pieces of `size` bytes gives: the result, or
// "error: " and the message.
template <typename Start, typename Piece, typename Finish>
std::string InPieces(std::string_view input, std::size_t size, Start start, Piece piece,
                     Finish finish) {
  std::string out;
  try {
    start();
    for (std::size_t i = 0; i < input.size(); i += size) piece(input.substr(i, size), out);
    finish(out);
  } catch (const ItemError& e) {
    return std::string("error: ") + e.what();
  }
  return out;
}

template <typename Convert>
std::string AtOnce(Convert convert) {
  try {
    return convert();
  } catch (const ItemError& e) {
    return std::string("error: ") + e.what();
  }
}

void CheckPieces(CodePage& page, std::string_view input, std::size_t size) {
  const std::string toUtf8 = InPieces(
      input, size, [&] { page.StartToUtf8(); },
      [&](std::string_view p, std::string& out) { page.ToUtf8Piece(p, out); },
      [&](std::string& out) { page.FinishToUtf8(out); });
  if (toUtf8 != AtOnce([&] { return page.ToUtf8(input); })) Fail("ToUtf8 in pieces differs");
  const std::string fromUtf8 = InPieces(
      input, size, [&] { page.StartFromUtf8(); },
      [&](std::string_view p, std::string& out) { page.FromUtf8Piece(p, out); },
      [&](std::string& out) { page.FinishFromUtf8(out); });
  if (fromUtf8 != AtOnce([&] { return page.FromUtf8(input); })) Fail("FromUtf8 in pieces differs");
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

  CheckPieces(page, input, 1 + data[0] / pages.size() % 16);
  return 0;
}
