// varnok-manual: prints the manual page or the README's option table, made
// from the option table varnok itself parses with.
//   varnok-manual page TEMPLATE VERSION
//   varnok-manual table
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "manual.hpp"

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (what == "table" && argc == 2) {
    std::cout << varnok::tool::OptionTable();
    return std::cout.flush() ? 0 : 1;
  }
  if (what == "page" && argc == 4) {
    std::ifstream file(argv[2], std::ios::binary);
    std::ostringstream page;
    page << file.rdbuf();
    if (!file) {
      std::cerr << "varnok-manual: cannot read " << argv[2] << "\n";
      return 1;
    }
    std::cout << varnok::tool::ManualPage(page.str(), argv[3]);
    return std::cout.flush() ? 0 : 1;
  }
  std::cerr << "usage: varnok-manual page TEMPLATE VERSION | varnok-manual table\n";
  return 2;
}
