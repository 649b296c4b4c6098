#include "options.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "varnok/cipher.hpp"

namespace varnok::tool {
namespace {

std::string Quoted(std::string_view text) { return "'" + EscapeForMessage(text) + "'"; }

// --- Commands -------------------------------------------------------------

struct CommandWord {
  // Compared whole and with case, so "Encode" or "enc" is an unknown command.
  std::string_view word;
  Command command;
};
// Searched in both directions: ReadWord goes from word to command, CommandName from command to
// word. The messages that list the commands are written out by hand, as is kAnyCommand, so a new
// row here does not reach them.
constexpr std::array<CommandWord, 4> kCommands = {{
    {"encode", Command::kEncode},
    {"decode", Command::kDecode},
    {"rekey", Command::kRekey},
    {"check", Command::kCheck},
}};

// Yields an empty view for a command that has no row in kCommands.
constexpr std::string_view CommandName(Command command) {
  for (const CommandWord& c : kCommands) {
    if (c.command == command) return c.word;
  }
  return {};
}

// A set of commands, one bit each.
using Commands = unsigned;
// The enumerator's value is the bit's position: encode is 1, decode 2, rekey 4 and check 8. That
// makes kAnyCommand 15 and kKeyed 7, and a set is tested with a plain bitwise and.
constexpr Commands Only(Command command) { return 1U << static_cast<unsigned>(command); }
constexpr Commands kAnyCommand =
    Only(Command::kEncode) | Only(Command::kDecode) | Only(Command::kRekey) | Only(Command::kCheck);
constexpr Commands kKeyed = kAnyCommand & ~Only(Command::kCheck);

// --- Options --------------------------------------------------------------

constexpr std::size_t kMaxOptions = 32;

// What the arguments have said so far.
struct Reading {
  // Filled in as the walk goes on, so until the rules have passed it may hold a combination that
  // is not allowed, such as a new key for encode.
  Options options;
  bool haveCommand = false;
  bool help = false;
  bool version = false;
  // A count rather than a flag, because a later key option overwrites options.key: with
  // "--key-file a --key-env B" only B is left there, and the count of 2 is what lets OneKeySource
  // refuse it.
  int keySources = 0;
  int newKeySources = 0;
  std::string_view firstNewKeyOption;  // for the message when the command takes none
  // A bit's number is the row's index in kOptions. Two spellings of one option, such as --null and
  // -z, have separate rows and so separate bits.
  std::bitset<kMaxOptions> given;      // the rows of kOptions seen
};

// Whether an option takes a value (as "--name=VALUE" or as the next
// argument), and whether it may be given more than once.
enum class Takes { kNothing, kValue, kValueOnce };

// One option: its long name ("--hex") and short one ("-z", which takes no
// "=VALUE"), what it takes, the commands it is for, what it does with its
// value, and its words for --help, the manual page and the README.
struct Option {
  std::string_view name;
  std::string_view shortName;
  Takes takes;
  Commands commands;
  void (*apply)(Reading& reading, std::string_view name, std::string_view value);
  OptionGroup group;
  std::string_view value;  // what the value is called: "FILE", "N"
  std::string_view help;
  std::string_view more = {};
};

// The kind is a template argument so that each kind becomes a function of its own that fits
// Option::apply. The value is stored as it came; an empty file or variable name is not refused
// here.
template <KeyKind kKind>
void KeySource(Reading& reading, std::string_view /*name*/, std::string_view value) {
  reading.options.key = {kKind, value};
  ++reading.keySources;
}

template <KeyKind kKind>
void NewKeySource(Reading& reading, std::string_view name, std::string_view value) {
  reading.options.newKey = {kKind, value};
  // The test sees the count before it goes up, so only the first new key option leaves its name.
  if (reading.newKeySources++ == 0) reading.firstNewKeyOption = name;
}

// The member pointer is a template argument, so one function serves each on/off option. Setting
// true again changes nothing, which is why repeating such an option does no harm.
template <bool Options::*kFlag>
void Flag(Reading& reading, std::string_view /*name*/, std::string_view /*value*/) {
  reading.options.*kFlag = true;
}

// -T N, --threads N.
void Threads(Reading& reading, std::string_view name, std::string_view value) {
  const std::optional<unsigned> n = ThreadCountOf(value);
  if (!n) {
    throw UsageError("option " + Quoted(name) +
                     " takes a number of threads from 0 (one per core) to " +
                     std::to_string(kMaxThreadsOption) + ", not " + Quoted(value));
  }
  reading.options.threads = *n;
  reading.options.threadsGiven = true;
}

void FileName(std::string_view name, std::string_view value) {
  if (value.empty()) throw UsageError("option " + Quoted(name) + " needs a file name");
}

void Input(Reading& reading, std::string_view name, std::string_view value) {
  FileName(name, value);
  reading.options.inputs.push_back(value);
}

void Output(Reading& reading, std::string_view name, std::string_view value) {
  FileName(name, value);
  if (reading.options.output) throw UsageError("option " + Quoted(name) + " given twice");
  reading.options.output = value;
}

// --null-as STRING: what marks a missing item, so it must never be a result
// (canonical cipher text) nor span items (a line break).
void NullAs(Reading& reading, std::string_view name, std::string_view value) {
  if (value.size() > kMaxNullAsSize || value.find_first_of("\r\n") != std::string_view::npos ||
      CheckCanonical(value).Canonical()) {
    throw UsageError(
        "option " + Quoted(name) + " takes a string of at most " + std::to_string(kMaxNullAsSize) +
        " bytes that is not cipher text and holds no line break, not " + Quoted(value));
  }
  reading.options.nullAs = value;
}

// Every option. A new option is one row here and a field in Options; a
// rule beyond the commands it is for goes into kCommandRules. Where options
// are given to a command they are not for, the first in this order is
// named, after the key options' own rules. --help, the manual page and the
// README list them in this order, by group.
constexpr std::array kOptions = {
    Option{"--key-file", "", Takes::kValue, kKeyed, KeySource<KeyKind::kFile>, OptionGroup::kKey,
           "FILE",
           "The key is the bytes of FILE, less one trailing newline (LF or CRLF) and a leading "
           "UTF-8 byte-order mark (which is reported on standard error). FILE may be a pipe such "
           "as /dev/fd/3, and standard input (/dev/stdin) only when the items are given as "
           "ITEMs.",
           "While the items are read from standard input, a key file (or new key file) that is "
           "the same file is a usage error, and nothing is read or written."},
    Option{"--key-env", "", Takes::kValue, kKeyed, KeySource<KeyKind::kEnv>, OptionGroup::kKey,
           "NAME", "The key is the value of the environment variable NAME."},
    Option{"--empty-key", "", Takes::kNothing, kKeyed, KeySource<KeyKind::kEmpty>,
           OptionGroup::kKey, "", "Use the built-in fallback key on purpose."},
    Option{"--new-key-file", "", Takes::kValue, Only(Command::kRekey), NewKeySource<KeyKind::kFile>,
           OptionGroup::kNewKey, "FILE", "As --key-file, for the key rekey encodes with."},
    Option{"--new-key-env", "", Takes::kValue, Only(Command::kRekey), NewKeySource<KeyKind::kEnv>,
           OptionGroup::kNewKey, "NAME", "As --key-env, for the key rekey encodes with."},
    Option{"--new-empty-key", "", Takes::kNothing, Only(Command::kRekey),
           NewKeySource<KeyKind::kEmpty>, OptionGroup::kNewKey, "",
           "As --empty-key, for the key rekey encodes with."},
    Option{"--hex", "", Takes::kNothing, Only(Command::kEncode) | Only(Command::kDecode),
           Flag<&Options::hex>, OptionGroup::kTextForm, "",
           "decode writes each text's bytes as uppercase hex; encode reads each text as hex, two "
           "digits per byte, either case. For texts that hold line breaks or unprintable bytes. "
           "Not with --codepage: the hex is of the bytes the cipher sees, which are the code "
           "page bytes already."},
    Option{"--codepage", "", Takes::kValueOnce, kKeyed,
           [](Reading& r, std::string_view, std::string_view value) { r.options.codepage = value; },
           OptionGroup::kTextForm, "NAME",
           "Texts on this side are UTF-8; the cipher works on bytes of code page NAME (e.g. "
           "cp1252, cp932, windows-1252, 1252), as host programs do. A character the code page "
           "cannot hold, or an invalid byte sequence, is an error for that item. The key is "
           "converted too, as a host holds it; a key that does not convert is a usage error. "
           "rekey takes it for its keys alone.",
           "Only code pages in which ASCII is ASCII and every character takes one or two bytes "
           "can be used; UTF-16, UTF-32, UCS-2, UTF-7, UTF-8, EBCDIC and the stateful ISO-2022 "
           "pages are usage errors. CODE PAGES below tells how the tables are chosen."},
    Option{"--strict", "", Takes::kNothing, kKeyed, Flag<&Options::strict>, OptionGroup::kReading,
           "",
           "For decode and rekey: a cipher text that is not canonical (see check) is an error for "
           "that item, naming what is wrong, and is not decoded. For encode: a text that holds "
           "byte 0 is an error for that item; without it, a warning (the stored form holds byte "
           "0 as 255)."},
    Option{"--null", "-z", Takes::kNothing, kAnyCommand, Flag<&Options::null>, OptionGroup::kItems,
           "",
           "Items end in a zero byte instead of a newline, on input and output (CR and LF are "
           "then plain item bytes). A decoded text never holds a zero byte, so this carries "
           "every text unchanged, line breaks included.",
           "Messages then name items as \"item N\"; check's report lines still end in a "
           "newline."},
    Option{"--null-as", "", Takes::kValueOnce, kAnyCommand, NullAs, OptionGroup::kItems, "STRING",
           "An item equal to STRING is missing (a NULL) and passes through every command "
           "unchanged; a failed item is written as STRING. For psql's COPY text format: "
           "--null-as '\\N'. STRING is never cipher text and holds no line break, so no result "
           "of encode or rekey equals it; a decoded text equal to it fails.",
           "STRING is at most 256 bytes. check counts such items as missing in its summary."},
    Option{"--input", "-i", Takes::kValue, kAnyCommand, Input, OptionGroup::kItems, "FILE",
           "Read the items of FILE (- is standard input). Given again, the files are read in "
           "order, each file's last item ending with the file; line numbers run on across "
           "them. Not with ITEMs."},
    Option{"--output", "-o", Takes::kValue, kAnyCommand, Output, OptionGroup::kItems, "FILE",
           "Write the results to FILE instead of standard output: to a new file beside it, which "
           "takes FILE's place in one step when the run is done, with FILE's permissions (a new "
           "FILE gets 0666 less the umask). A run that fails (exit status 1 or 2) or is "
           "interrupted leaves FILE as it was; check's status 1 is a finding, and its report "
           "takes FILE's place. FILE may not be an input or a key file.",
           "Symbolic links are followed: the file a link leads to is replaced. A FILE that "
           "exists and is not a regular file (a device, a named pipe) is written directly. "
           "Interrupted by SIGINT, SIGTERM, SIGHUP or SIGPIPE, varnok removes the new file and "
           "then ends by that signal."},
    Option{"--keep-partial", "", Takes::kNothing, kAnyCommand, Flag<&Options::keepPartial>,
           OptionGroup::kItems, "",
           "With -o: a run that fails or is interrupted still puts what it has written in "
           "FILE's place."},
    Option{"--threads", "-T", Takes::kValue, kAnyCommand, Threads, OptionGroup::kRunning, "N",
           "Run the items of standard input or of -i files on N threads (0: one per core), each "
           "on a block of items (or of one long item) of its own; the results come out in input "
           "order, as one thread writes them (seeds aside), with the same messages and exit "
           "status. Memory stays bounded, about 2 MiB a thread. Default VARNOK_THREADS where it is "
           "set, else 1, as for xz and zstd: "
           "runs side by side (xargs -P, one per table) do not each take every core. ITEMs "
           "given on the command line, and varnok.exe, run on one.",
           "One thread reads the input in blocks of items (a long item is cut into blocks too), "
           "the others convert blocks side by side, and one writes the results out in input "
           "order. The pieces of one long item follow one another, so it gains from threads "
           "only the overlap of reading, converting and writing. An item that fails after part "
           "of its result has gone out keeps its message, but the part written may end "
           "elsewhere than with one thread. N is at most 1024."},
    Option{"--progress", "", Takes::kNothing, kAnyCommand, Flag<&Options::progress>,
           OptionGroup::kRunning, "",
           "Show on standard error how far the run has come: items, bytes and the rate; for a "
           "regular file also the percentage and the time left. On a terminal one line drawn "
           "over four times a second, elsewhere a plain line a second; a last line at the end. "
           "Nothing goes to standard output."},
    Option{"--quiet", "-q", Takes::kNothing, kAnyCommand, Flag<&Options::quiet>,
           OptionGroup::kRunning, "",
           "No reports of lenient reads or of byte 0, and no check summary; errors still show."},
    Option{"--help", "-h", Takes::kNothing, kAnyCommand,
           [](Reading& r, std::string_view, std::string_view) { r.help = true; },
           OptionGroup::kOther, "", "Show this help and exit."},
    Option{"--version", "", Takes::kNothing, kAnyCommand,
           [](Reading& r, std::string_view, std::string_view) { r.version = true; },
           OptionGroup::kOther, "", "Show the version and exit."},
};
// Row indexes are used as bit numbers in Reading::given, and its set and test throw for a number
// beyond its size. This turns too many rows into a build error instead.
static_assert(kOptions.size() <= kMaxOptions);

// Reads the option `arg`, taking its value from the arguments after `i`
// when it needs one (and moving `i` past it).
void ReadOption(Reading& reading, std::span<const char* const> args, std::size_t& i) {
  const std::string_view arg = args[i];
  const bool isLong = arg.starts_with("--");
  const std::size_t equals = isLong ? arg.find('=') : std::string_view::npos;
  const std::string_view name = arg.substr(0, equals);
  const auto row = std::find_if(kOptions.begin(), kOptions.end(), [&](const Option& option) {
    return option.name == name || option.shortName == name;
  });
  if (row == kOptions.end()) throw UsageError("unknown option " + Quoted(name));
  const auto index = static_cast<std::size_t>(row - kOptions.begin());
  if (row->takes == Takes::kValueOnce && reading.given.test(index)) {
    throw UsageError("option " + Quoted(name) + " given twice");
  }
  std::string_view value;
  if (row->takes == Takes::kNothing) {
    if (equals != std::string_view::npos) {
      throw UsageError("option " + Quoted(name) + " takes no value");
    }
  } else if (equals != std::string_view::npos) {
    value = arg.substr(equals + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
  } else {
    throw UsageError("option " + Quoted(name) + " needs a value");
  }
  reading.given.set(index);
  row->apply(reading, name, value);
}

// Reads an argument that is not an option: the command, or an item after it.
void ReadWord(Reading& reading, std::string_view arg) {
  // Applies before and after the command, but not after "--", where ParseArgs stores items without
  // coming here; "-- -" therefore gives the item "-".
  if (arg == "-") {
    throw UsageError("'-' is not an item; give no items to read standard input");
  }
  // The first word is the command and later ones are items, even if they spell a command: "encode
  // --empty-key decode" encodes the text "decode". An empty argument also arrives here and becomes
  // an empty item.
  if (reading.haveCommand) {
    reading.options.operands.push_back(arg);
    return;
  }
  const auto found = std::find_if(kCommands.begin(), kCommands.end(),
                                  [&](const CommandWord& c) { return c.word == arg; });
  if (found == kCommands.end()) {
    throw UsageError("unknown command " + Quoted(arg) + ": use encode, decode, rekey or check");
  }
  reading.options.command = found->command;
  reading.haveCommand = true;
}

// --- What each command takes -----------------------------------------------

// encode, decode and rekey need exactly one key source; check takes none.
void OneKeySource(const Reading& reading) {
  // OptionsForTheCommand would refuse a key option for check as well, but this rule runs earlier
  // and gives the reason.
  if (reading.options.command == Command::kCheck) {
    if (reading.keySources > 0) {
      throw UsageError("check needs no key: it reads only the form of the cipher text");
    }
  } else if (reading.keySources == 0) {
    throw UsageError("no key given: use --key-file FILE, --key-env NAME or --empty-key");
  } else if (reading.keySources > 1) {
    throw UsageError("more than one key source given: use exactly one");
  }
}

// rekey needs exactly one new key source; the others take none.
void OneNewKeySourceForRekey(const Reading& reading) {
  // Names the option that came first on the command line, where the general rule would go by table
  // order. For "encode --empty-key --new-key-env A --new-key-file B" the message names
  // --new-key-env.
  if (reading.options.command != Command::kRekey) {
    if (reading.newKeySources > 0) {
      throw UsageError("option " + Quoted(reading.firstNewKeyOption) + " is for rekey only");
    }
  } else if (reading.newKeySources == 0) {
    throw UsageError(
        "no new key given: use --new-key-file FILE, --new-key-env NAME or --new-empty-key");
  } else if (reading.newKeySources > 1) {
    throw UsageError("more than one new key source given: use exactly one");
  }
}

// Every option given is one the command is for.
void OptionsForTheCommand(const Reading& reading) {
  const Command command = reading.options.command;
  // The walk is in table order, not the user's: "check --strict --hex" reports --hex, whose row
  // comes first.
  for (std::size_t row = 0; row < kOptions.size(); ++row) {
    if (reading.given.test(row) && (kOptions[row].commands & Only(command)) == 0) {
      throw UsageError("option " + Quoted(kOptions[row].name) + " is not for " +
                       std::string(CommandName(command)));
    }
  }
}

// Items come from one place: the arguments, the -i files, or standard input.
void ItemsFromOnePlace(const Reading& reading) {
  if (!reading.options.operands.empty() && !reading.options.inputs.empty()) {
    throw UsageError("items given both as arguments and with -i: use one or the other");
  }
}

void KeepPartialWithOutput(const Reading& reading) {
  if (reading.options.keepPartial && !reading.options.output) {
    throw UsageError("--keep-partial is for -o FILE: standard output keeps what it was given");
  }
}

// Tests whether a code page was given, not what it is, so an empty name counts too. After the
// rules before it, only encode and decode can still have hex set, as rekey does not take --hex.
void HexOrCodePage(const Reading& reading) {
  if (reading.options.hex && reading.options.codepage) {
    throw UsageError(
        "--hex and --codepage cannot be used together: --hex already shows the code page bytes");
  }
}

// Checked in this order once a command is known; the first that fails is
// the message.
constexpr std::array kCommandRules = {
    OneKeySource,  OneNewKeySourceForRekey, OptionsForTheCommand,
    HexOrCodePage, ItemsFromOnePlace,       KeepPartialWithOutput,
};

}  // namespace

// The arguments are looked at strictly in order, so the first bad one decides the message. The
// result holds views of them, not copies, so the strings must outlive the Invocation.
Invocation ParseArgs(std::span<const char* const> args) {
  Reading reading;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Has to come before the option test below, which "--" would also pass, ending as an unknown
    // option.
    if (arg == "--") {
      for (++i; i < args.size(); ++i) {
        // Tested per item, so a "--" with nothing after it gets past here and the missing command
        // is left to the check after the walk. With an item after it, this error comes even if
        // --help was given.
        if (!reading.haveCommand) {
          throw UsageError(
              "missing command: encode, decode, rekey or check comes before the items");
        }
        reading.options.operands.emplace_back(args[i]);
      }
      break;
    }
    // The length test sends a bare "-" to ReadWord, which has its own message for it, and keeps
    // arg[0] from being read on an empty argument.
    if (arg.size() > 1 && arg[0] == '-') {
      ReadOption(reading, args, i);
    } else {
      ReadWord(reading, arg);
    }
  }

  Invocation result;
  // Comes before the command and key checks, so "varnok --help" and "varnok encode --help" both
  // work without a key. With --version given as well, help wins. The options in the result keep
  // their defaults.
  if (reading.help) {
    result.action = Action::kHelp;
    return result;
  }
  if (reading.version) {
    result.action = Action::kVersion;
    return result;
  }
  if (!reading.haveCommand) throw UsageError("missing command: encode, decode, rekey or check");
  // Each rule either throws or returns without changing anything. Later rules rely on the earlier
  // ones for the choice of message, so their order matters.
  for (const auto rule : kCommandRules) rule(reading);
  result.options = std::move(reading.options);
  return result;
}

// VARNOK_VERSION must be a string literal, since it is joined to the one before it at compile
// time.
std::string VersionText() { return "varnok " VARNOK_VERSION; }

std::vector<OptionDoc> OptionDocs() {
  std::vector<OptionDoc> docs;
  docs.reserve(kOptions.size());
  for (const Option& option : kOptions) {
    OptionDoc doc{option.name,  option.shortName,
                  option.value, option.takes == Takes::kValue && option.apply == Input,
                  option.group, option.help,
                  option.more,  {}};
    for (const CommandWord& c : kCommands) {
      if ((option.commands & Only(c.command)) != 0) doc.commands.push_back(c.command);
    }
    docs.push_back(doc);
  }
  return docs;
}

std::string_view CommandText(Command command) noexcept { return CommandName(command); }

std::optional<unsigned> ThreadCountOf(std::string_view value) noexcept {
  unsigned n = 0;
  bool number = !value.empty() && value.size() <= 4;
  for (const char c : value) {
    if (c < '0' || c > '9') number = false;
    if (number) n = 10 * n + static_cast<unsigned>(c - '0');
  }
  if (!number || n > kMaxThreadsOption) return std::nullopt;
  return n;
}

}  // namespace varnok::tool
