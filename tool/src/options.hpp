// The command line of varnok.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::tool {

enum class Command { kEncode, kDecode };

// Where the key comes from. The key itself never appears on the command line.
enum class KeyKind { kFile, kEnv, kEmpty };

struct KeySpec {
  KeyKind kind = KeyKind::kEmpty;
  std::string_view value;  // the file name or variable name
};

struct Options {
  Command command = Command::kEncode;
  KeySpec key;
  std::optional<std::string_view> codepage;
  bool hex = false;
  // Items given as arguments; none means one item per line of standard input.
  std::vector<std::string_view> operands;
};

enum class Action { kRun, kHelp, kVersion };

struct Invocation {
  Action action = Action::kRun;
  Options options;  // meaningful for kRun only
};

// Reads the arguments after the program name. Options and operands may mix;
// "--" ends the options. Views point into `args`.
// Throws UsageError for an unknown command or option, a missing option
// value, no key source or more than one, a repeated --codepage, --hex with
// --codepage, and a bare "-".
[[nodiscard]] Invocation ParseArgs(std::span<const char* const> args);

// "usage: varnok ..." on one line, no newline.
[[nodiscard]] std::string_view UsageLine() noexcept;

// The text --help prints.
[[nodiscard]] std::string HelpText();

// "varnok X.Y.Z", no newline.
[[nodiscard]] std::string VersionText();

}  // namespace varnok::tool
