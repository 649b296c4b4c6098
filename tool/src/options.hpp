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
  bool threadsGiven = false;  // -T was given; else VARNOK_THREADS may say
  // Standard error shows how far the run has come.
  bool progress = false;
  // Items given as arguments.
  std::vector<std::string_view> operands;
  // Files whose items are read, in order ("-": standard input). With
  // neither operands nor inputs, the items of standard input.
  std::vector<std::string_view> inputs;
  // Where the results go instead of standard output, and whether a run that
  // fails still puts what it wrote there.
  std::optional<std::string_view> output;
  bool keepPartial = false;
};

inline constexpr unsigned kMaxThreadsOption = 1024;
inline constexpr std::size_t kMaxNullAsSize = 256;

// A thread count as -T and VARNOK_THREADS take it: digits alone, 0 (one per
// core) to kMaxThreadsOption; nullopt for anything else.
[[nodiscard]] std::optional<unsigned> ThreadCountOf(std::string_view value) noexcept;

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
// thread count that is not a number from 0 to kMaxThreadsOption, a bare
// "-", items given both as arguments and with -i, -o given twice, and
// --keep-partial without -o.
[[nodiscard]] Invocation ParseArgs(std::span<const char* const> args);

// Where --help and the manual page list an option.
enum class OptionGroup { kKey, kNewKey, kTextForm, kReading, kItems, kRunning, kOther };

// An option as the parser takes it, and its words for people.
struct OptionDoc {
  std::string_view name;       // "--null"
  std::string_view shortName;  // "-z", or empty
  std::string_view value;      // what its value is called ("FILE"), empty when it takes none
  bool repeatable = false;     // given again, it adds to the first
  OptionGroup group = OptionGroup::kOther;
  std::string_view help;          // sentences, plain text
  std::string_view more;          // what the manual page adds, or empty
  std::vector<Command> commands;  // the commands it is for
};

// Every option ParseArgs takes, in the order --help lists them.
[[nodiscard]] std::vector<OptionDoc> OptionDocs();

// "encode", "decode", "rekey", "check".
[[nodiscard]] std::string_view CommandText(Command command) noexcept;

// "varnok X.Y.Z", no newline.
[[nodiscard]] std::string VersionText();

}  // namespace varnok::tool
