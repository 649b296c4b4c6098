// The command line of varnok.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::tool {

enum class Command { kEncode, kDecode, kRekey, kCheck };

// Where a key comes from. The key itself never appears on the command line.
enum class KeyKind { kFile, kEnv, kEmpty };

struct KeySpec {
  KeyKind kind = KeyKind::kEmpty;
  std::string_view value;  // the file name or variable name
};

struct Options {
  Command command = Command::kEncode;
  KeySpec key;     // the key (rekey: the old key); unused by check
  KeySpec newKey;  // rekey's new key
  std::optional<std::string_view> codepage;
  bool hex = false;
  // Items end in a zero byte instead of a newline, on input and output.
  bool null = false;
  // decode and rekey: a cipher text that is not canonical is an error;
  // encode: a text that holds byte 0 is an error.
  bool strict = false;
  // An item equal to this passes through unchanged, and a failed item is
  // written as this: COPY's NULL AS. Never canonical cipher text, and never
  // holds a line break.
  std::optional<std::string_view> nullAs;
  // No reports of items read leniently or of byte 0, and no check summary;
  // errors still show.
  bool quiet = false;
  // Worker threads for the items of standard input; 0 means one per core.
  unsigned threads = 1;
  // Standard error shows how far the run has come.
  bool progress = false;
  // Items given as arguments; none means the items of standard input.
  std::vector<std::string_view> operands;
};

inline constexpr unsigned kMaxThreadsOption = 1024;
inline constexpr std::size_t kMaxNullAsSize = 256;

enum class Action { kRun, kHelp, kVersion };

struct Invocation {
  Action action = Action::kRun;
  Options options;  // meaningful for kRun only
};

// Reads the arguments after the program name. Options and operands may mix;
// "--" ends the options. Views point into `args`.
// Throws UsageError for an unknown command or option, a missing option
// value, a key source missing, repeated or given where the command takes
// none, an option the command does not take, --hex with --codepage, a
// thread count that is not a number from 0 to kMaxThreadsOption, and a bare
// "-".
[[nodiscard]] Invocation ParseArgs(std::span<const char* const> args);

// "usage: varnok ..." lines, one per command, no final newline.
[[nodiscard]] std::string_view UsageText() noexcept;

// The text --help prints.
[[nodiscard]] std::string HelpText();

// "varnok X.Y.Z", no newline.
[[nodiscard]] std::string VersionText();

}  // namespace varnok::tool
