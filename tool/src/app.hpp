// The varnok program as a whole, over given file descriptors.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codepage.hpp"
#include "options.hpp"

namespace varnok::tool {

// Turns one item into its result as the options say: encode (hex or code
// page input first) or decode (then hex or code page output).
// Throws varnok::EConvertError, ItemError or std::bad_alloc for an item that
// cannot be converted.
class ItemConverter {
 public:
  // `codepage` is the one options.codepage names, opened by the caller.
  ItemConverter(const Options& options, std::optional<CodePage> codepage, std::string key);

  [[nodiscard]] std::string Convert(std::string_view item);

 private:
  Command command_;
  bool hex_;
  std::string key_;
  std::optional<CodePage> codepage_;
};

// Runs varnok with `args` (the arguments after the program name), reading
// items from `in` when no operands are given, writing results to `out` and
// messages to `err`. Returns the exit status: 0 every item converted, 1 some
// item failed, 2 usage, key, read or write error.
[[nodiscard]] int Main(std::span<const char* const> args, int in, int out, int err);

}  // namespace varnok::tool
