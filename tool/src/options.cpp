#include "options.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "errors.hpp"
#include "varnok/cipher.hpp"

namespace varnok::tool {
namespace {

constexpr std::string_view kUsage =
    "usage: varnok encode KEY [--codepage NAME | --hex] [-z] [ITEM...]\n"
    "       varnok decode KEY [--codepage NAME | --hex] [--strict] [-z] [ITEM...]\n"
    "       varnok rekey KEY NEW-KEY [--codepage NAME] [--strict] [-z] [ITEM...]\n"
    "       varnok check [-z] [ITEM...]\n"
    "KEY: --key-file FILE | --key-env NAME | --empty-key\n"
    "NEW-KEY: --new-key-file FILE | --new-key-env NAME | --new-empty-key";

std::string Quoted(std::string_view text) { return "'" + EscapeForMessage(text) + "'"; }

// --- Commands -------------------------------------------------------------

struct CommandWord {
  std::string_view word;
  Command command;
};
constexpr std::array<CommandWord, 4> kCommands = {{
    {"encode", Command::kEncode},
    {"decode", Command::kDecode},
    {"rekey", Command::kRekey},
    {"check", Command::kCheck},
}};

constexpr std::string_view CommandName(Command command) {
  for (const CommandWord& c : kCommands) {
    if (c.command == command) return c.word;
  }
  return {};
}

// A set of commands, one bit each.
using Commands = unsigned;
constexpr Commands Only(Command command) { return 1U << static_cast<unsigned>(command); }
constexpr Commands kAnyCommand =
    Only(Command::kEncode) | Only(Command::kDecode) | Only(Command::kRekey) | Only(Command::kCheck);
constexpr Commands kKeyed = kAnyCommand & ~Only(Command::kCheck);

// --- Options --------------------------------------------------------------

constexpr std::size_t kMaxOptions = 32;

// What the arguments have said so far.
struct Reading {
  Options options;
  bool haveCommand = false;
  bool help = false;
  bool version = false;
  int keySources = 0;
  int newKeySources = 0;
  std::string_view firstNewKeyOption;  // for the message when the command takes none
  std::bitset<kMaxOptions> given;      // the rows of kOptions seen
};

// Whether an option takes a value (as "--name=VALUE" or as the next
// argument), and whether it may be given more than once.
enum class Takes { kNothing, kValue, kValueOnce };

// One option: its name as given ("--hex", or a short one such as "-z",
// which takes no "=VALUE"), what it takes, the commands it is for, and what
// it does with its value.
struct Option {
  std::string_view name;
  Takes takes;
  Commands commands;
  void (*apply)(Reading& reading, std::string_view name, std::string_view value);
};

template <KeyKind kKind>
void KeySource(Reading& reading, std::string_view /*name*/, std::string_view value) {
  reading.options.key = {kKind, value};
  ++reading.keySources;
}

template <KeyKind kKind>
void NewKeySource(Reading& reading, std::string_view name, std::string_view value) {
  reading.options.newKey = {kKind, value};
  if (reading.newKeySources++ == 0) reading.firstNewKeyOption = name;
}

template <bool Options::*kFlag>
void Flag(Reading& reading, std::string_view /*name*/, std::string_view /*value*/) {
  reading.options.*kFlag = true;
}

// -T N, --threads N: digits alone, 0 to kMaxThreadsOption.
void Threads(Reading& reading, std::string_view name, std::string_view value) {
  unsigned n = 0;
  bool number = !value.empty() && value.size() <= 4;
  for (const char c : value) {
    if (c < '0' || c > '9') number = false;
    if (number) n = 10 * n + static_cast<unsigned>(c - '0');
  }
  if (!number || n > kMaxThreadsOption) {
    throw UsageError("option " + Quoted(name) +
                     " takes a number of threads from 0 (one per core) to " +
                     std::to_string(kMaxThreadsOption) + ", not " + Quoted(value));
  }
  reading.options.threads = n;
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
// named, after the key options' own rules.
constexpr std::array kOptions = {
    Option{"--help", Takes::kNothing, kAnyCommand,
           [](Reading& r, std::string_view, std::string_view) { r.help = true; }},
    Option{"-h", Takes::kNothing, kAnyCommand,
           [](Reading& r, std::string_view, std::string_view) { r.help = true; }},
    Option{"--version", Takes::kNothing, kAnyCommand,
           [](Reading& r, std::string_view, std::string_view) { r.version = true; }},
    Option{"--key-file", Takes::kValue, kKeyed, KeySource<KeyKind::kFile>},
    Option{"--key-env", Takes::kValue, kKeyed, KeySource<KeyKind::kEnv>},
    Option{"--empty-key", Takes::kNothing, kKeyed, KeySource<KeyKind::kEmpty>},
    Option{"--new-key-file", Takes::kValue, Only(Command::kRekey), NewKeySource<KeyKind::kFile>},
    Option{"--new-key-env", Takes::kValue, Only(Command::kRekey), NewKeySource<KeyKind::kEnv>},
    Option{"--new-empty-key", Takes::kNothing, Only(Command::kRekey),
           NewKeySource<KeyKind::kEmpty>},
    Option{"--hex", Takes::kNothing, Only(Command::kEncode) | Only(Command::kDecode),
           Flag<&Options::hex>},
    Option{
        "--codepage", Takes::kValueOnce, kKeyed,
        [](Reading& r, std::string_view, std::string_view value) { r.options.codepage = value; }},
    Option{"--strict", Takes::kNothing, kKeyed, Flag<&Options::strict>},
    Option{"--null", Takes::kNothing, kAnyCommand, Flag<&Options::null>},
    Option{"-z", Takes::kNothing, kAnyCommand, Flag<&Options::null>},
    Option{"--threads", Takes::kValue, kAnyCommand, Threads},
    Option{"-T", Takes::kValue, kAnyCommand, Threads},
    Option{"--progress", Takes::kNothing, kAnyCommand, Flag<&Options::progress>},
    Option{"--null-as", Takes::kValueOnce, kAnyCommand, NullAs},
    Option{"--quiet", Takes::kNothing, kAnyCommand, Flag<&Options::quiet>},
    Option{"-q", Takes::kNothing, kAnyCommand, Flag<&Options::quiet>},
};
static_assert(kOptions.size() <= kMaxOptions);

// Reads the option `arg`, taking its value from the arguments after `i`
// when it needs one (and moving `i` past it).
void ReadOption(Reading& reading, std::span<const char* const> args, std::size_t& i) {
  const std::string_view arg = args[i];
  const bool isLong = arg.starts_with("--");
  const std::size_t equals = isLong ? arg.find('=') : std::string_view::npos;
  const std::string_view name = arg.substr(0, equals);
  const auto row = std::find_if(kOptions.begin(), kOptions.end(),
                                [&](const Option& option) { return option.name == name; });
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
  if (arg == "-") {
    throw UsageError("'-' is not an item; give no items to read standard input");
  }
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
  for (std::size_t row = 0; row < kOptions.size(); ++row) {
    if (reading.given.test(row) && (kOptions[row].commands & Only(command)) == 0) {
      throw UsageError("option " + Quoted(kOptions[row].name) + " is not for " +
                       std::string(CommandName(command)));
    }
  }
}

void HexOrCodePage(const Reading& reading) {
  if (reading.options.hex && reading.options.codepage) {
    throw UsageError(
        "--hex and --codepage cannot be used together: --hex already shows the code page bytes");
  }
}

// Checked in this order once a command is known; the first that fails is
// the message.
constexpr std::array kCommandRules = {
    OneKeySource,
    OneNewKeySourceForRekey,
    OptionsForTheCommand,
    HexOrCodePage,
};

}  // namespace

Invocation ParseArgs(std::span<const char* const> args) {
  Reading reading;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--") {
      for (++i; i < args.size(); ++i) {
        if (!reading.haveCommand) {
          throw UsageError(
              "missing command: encode, decode, rekey or check comes before the items");
        }
        reading.options.operands.emplace_back(args[i]);
      }
      break;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      ReadOption(reading, args, i);
    } else {
      ReadWord(reading, arg);
    }
  }

  Invocation result;
  if (reading.help) {
    result.action = Action::kHelp;
    return result;
  }
  if (reading.version) {
    result.action = Action::kVersion;
    return result;
  }
  if (!reading.haveCommand) throw UsageError("missing command: encode, decode, rekey or check");
  for (const auto rule : kCommandRules) rule(reading);
  result.options = std::move(reading.options);
  return result;
}

std::string_view UsageText() noexcept { return kUsage; }

std::string VersionText() { return "varnok " VARNOK_VERSION; }

std::string HelpText() {
  return std::string(kUsage) + R"(

Encodes texts into Varnok cipher text, decodes cipher text back into texts,
re-keys cipher text, or checks that cipher text is in canonical form.

Commands:
  encode            each item is a text; writes its cipher text, under a
                    fresh seed for every item
  decode            each item is a cipher text; writes its text
  rekey             each item is a cipher text; decodes it with KEY and
                    encodes the text with NEW-KEY under a fresh seed, in one
                    pass; the text never leaves the process
  check             each item is a cipher text; needs no key. For every item
                    that is not canonical (uppercase hex pairs, an even
                    length, a readable seed) writes "line N: REASONS";
                    then a summary on standard error

Items:
  Each ITEM given on the command line is one item. With no ITEMs, standard
  input is read one item per line (a line ends in LF or CRLF), and one result
  is written per line, in the same order. Items of any length are streamed
  in constant memory.
  -z, --null        items end in a zero byte instead of a newline, on input
                    and output (CR and LF are then plain item bytes). A
                    decoded text never holds a zero byte, so this carries
                    every text unchanged, line breaks included.
  --null-as STRING  an item equal to STRING is missing (a NULL) and passes
                    through every command unchanged; a failed item is
                    written as STRING. For psql's COPY: --null-as '\N'.
                    STRING is never cipher text, so no result of encode or
                    rekey equals it; a decoded text equal to it fails.

Key, exactly one of (encode, decode, rekey):
  --key-file FILE   the key is the bytes of FILE, less one trailing newline
                    (LF or CRLF) and a leading UTF-8 byte-order mark (which
                    is reported on standard error); FILE may be a pipe such
                    as /dev/fd/3, and standard input (/dev/stdin) only when
                    the items are given as ITEMs
  --key-env NAME    the key is the value of environment variable NAME
  --empty-key       use the built-in fallback key on purpose
  An empty key file or variable is refused: say --empty-key if you mean it.
  The key is never taken as an argument, so it stays out of the process list.

New key, exactly one of (rekey):
  --new-key-file FILE, --new-key-env NAME, --new-empty-key
                    as the key options, for the key to encode with

Text form (encode, decode; rekey takes --codepage for its keys):
  --codepage NAME   texts on this side are UTF-8; the cipher works on bytes of
                    code page NAME (e.g. cp1252, cp932, windows-1252, 1252),
                    as host programs do. A character the code page cannot
                    hold, or an invalid byte sequence, is an error for that
                    item. Only pages in which ASCII is ASCII and characters
                    take one or two bytes (not UTF-16, UTF-8, EBCDIC, ...).
                    The key is converted too, as a host holds it; a key
                    that does not convert is a usage error.
  --hex             decode writes the text's bytes as uppercase hex; encode
                    reads each text as hex, two digits per byte, either case.
                    For texts that hold line breaks or unprintable bytes.
                    Not combined with --codepage: the hex is of the bytes the
                    cipher sees, which are the code page bytes already.
  Without either, bytes pass through unchanged. Without -z, a decoded text
  that holds a line break (CR or LF) is an error unless --hex is given, so
  that output lines stay one per item.

Reading (decode, rekey):
  Reading is lenient: digits in either case, a pair that is not hex repeats
  the previous value, an odd last character is ignored. Each item so read
  is told on standard error ("line 4: read leniently: odd length"), with a
  count at the end; the result and the exit status stay as they are.
  --strict          a cipher text that is not canonical is an error for that
                    item, naming what is wrong, and is not decoded; for
                    encode, a text that holds byte 0 is an error (without
                    it, a warning: the format stores byte 0 as 255)

Running (the items of standard input):
  -T N, --threads N run the items on N threads (0: one per core), each on a
                    block of items (or of one long item) of its own; the
                    results come out in input order, as one thread writes
                    them (seeds aside), with the same messages and exit
                    status. Memory stays bounded, about 2 MiB a thread.
                    Default 1, as for xz and zstd: runs side by side (xargs
                    -P, one per table) do not each take every core. ITEMs
                    given on the command line, and varnok.exe, run on one.
  --progress        show on standard error how far the run has come: items,
                    bytes and the rate; for a regular file also the
                    percentage and the time left. On a terminal one line
                    drawn over four times a second, elsewhere a plain line
                    a second; a last line at the end. Nothing goes to
                    standard output.

Other:
  -q, --quiet       no reports of lenient reads or byte 0, no check summary;
                    errors still show
  -h, --help        show this help
  --version         show the version

Errors:
  A failing item is reported on standard error with its place, for example
  "varnok: line 3: '$ZZ' is not a valid integer value" ("argument 2:" for
  ITEMs, "item 3:" with -z); an empty line (the --null-as STRING, if given)
  stands in its place in the output and the run goes on. Positions within an
  item count bytes from 1. After 100 item messages the rest are counted in
  one line at the end; a hint follows when the first items all went wrong.
  Exit status: 0 all items done (check: all canonical), 1 some item failed
  (check: some not canonical), 2 the command could not run (usage, key, read
  or write error). When the reader of the output goes away (e.g. piped into
  head), varnok stops quietly; the exit status is still 1 if some item failed
  whose results before it the reader took (check: was not canonical), and
  check still writes its summary.

Examples:
  varnok encode --key-file key.txt 'Hello, world!'
  varnok decode --key-file key.txt < cipher.txt > texts.txt
  varnok decode --empty-key 00100317
  varnok encode --key-file key.txt --codepage cp1252 'café' 'naïve'
  varnok decode --key-env APP_KEY --hex 5AD152DD38C29AC924F01118085A
  varnok decode -z --key-file key.txt < cipher.txt > texts.nul
  varnok rekey --key-file old.txt --new-key-file new.txt < cipher.txt > new.txt
  varnok check < cipher.txt
  varnok decode -T 0 --progress --key-file key.txt < cipher.txt > texts.txt
)";
}

}  // namespace varnok::tool
