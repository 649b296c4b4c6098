// varnok.exe: the arguments come from the wide command line as UTF-8, and
// the standard streams carry bytes unchanged, as on Linux.
#include <fcntl.h>
#include <io.h>

#include <cstddef>
#include <cwchar>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "app.hpp"
#include "utf16.hpp"

int wmain(int argc, wchar_t** argv) {
  // A console's input stays in text mode, where Ctrl+Z ends it; its CR LF
  // pairs become LF, which the line reader takes anyway.
  (void)::_setmode(0, ::_isatty(0) != 0 ? _O_TEXT : _O_BINARY);
  (void)::_setmode(1, _O_BINARY);
  (void)::_setmode(2, _O_BINARY);
  try {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
      args.push_back(varnok::tool::Utf8FromUtf16(
          {reinterpret_cast<const char16_t*>(argv[i]), std::wcslen(argv[i])}));
    }
    std::vector<const char*> pointers;
    pointers.reserve(args.size());
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    return varnok::tool::Main(pointers, 0, 1, 2);
  } catch (const std::exception&) {
    static constexpr char kMessage[] = "varnok: out of memory\n";
    (void)::_write(2, kMessage, sizeof kMessage - 1);
    return 2;
  }
}
