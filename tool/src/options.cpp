#include "options.hpp"

#include <span>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "escape.hpp"

namespace varnok::tool {
namespace {

constexpr std::string_view kUsage =
    "usage: varnok encode KEY [--codepage NAME | --hex] [-z] [ITEM...]\n"
    "       varnok decode KEY [--codepage NAME | --hex] [--strict] [-z] [ITEM...]\n"
    "       varnok rekey KEY NEW-KEY [--codepage NAME] [--strict] [-z] [ITEM...]\n"
    "       varnok check [-z] [ITEM...]\n"
    "KEY: --key-file FILE | --key-env NAME | --empty-key\n"
    "NEW-KEY: --new-key-file FILE | --new-key-env NAME | --new-empty-key";

std::string Quoted(std::string_view text) { return "'" + Escape(text) + "'"; }

constexpr std::string_view CommandName(Command command) {
  switch (command) {
    case Command::kEncode:
      return "encode";
    case Command::kDecode:
      return "decode";
    case Command::kRekey:
      return "rekey";
    case Command::kCheck:
      break;
  }
  return "check";
}

// Options that only some commands take: the first one seen, for the message.
struct OnlyFor {
  std::string_view hex;
  std::string_view codepage;
  std::string_view strict;
};

}  // namespace

Invocation ParseArgs(std::span<const char* const> args) {
  Invocation result;
  Options& options = result.options;
  bool help = false;
  bool version = false;
  bool haveCommand = false;
  int keySources = 0;
  int newKeySources = 0;
  std::string_view firstNewKeyOption;  // for the message when the command takes none
  OnlyFor given;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool isOption = arg.size() > 1 && arg[0] == '-';
    if (arg == "--") {
      for (++i; i < args.size(); ++i) {
        if (!haveCommand) {
          throw UsageError(
              "missing command: encode, decode, rekey or check comes before the items");
        }
        options.operands.emplace_back(args[i]);
      }
      break;
    }
    if (!isOption) {
      if (arg == "-") {
        throw UsageError("'-' is not an item; give no items to read standard input");
      }
      if (haveCommand) {
        options.operands.push_back(arg);
        continue;
      }
      if (arg == "encode") {
        options.command = Command::kEncode;
      } else if (arg == "decode") {
        options.command = Command::kDecode;
      } else if (arg == "rekey") {
        options.command = Command::kRekey;
      } else if (arg == "check") {
        options.command = Command::kCheck;
      } else {
        throw UsageError("unknown command " + Quoted(arg) + ": use encode, decode, rekey or check");
      }
      haveCommand = true;
      continue;
    }
    if (arg == "-h") {
      help = true;
      continue;
    }
    if (arg == "-z") {
      options.null = true;
      continue;
    }
    if (!arg.starts_with("--")) throw UsageError("unknown option " + Quoted(arg));

    const std::size_t equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    const bool inlineValue = equals != std::string_view::npos;
    const auto takeValue = [&]() -> std::string_view {
      if (inlineValue) return arg.substr(equals + 1);
      if (i + 1 >= args.size()) throw UsageError("option " + Quoted(name) + " needs a value");
      return args[++i];
    };
    const auto noValue = [&] {
      if (inlineValue) throw UsageError("option " + Quoted(name) + " takes no value");
    };
    // One of the key options; `renew` for rekey's new key.
    const auto key = [&](bool renew, KeyKind kind) {
      KeySpec& source = renew ? options.newKey : options.key;
      if (kind == KeyKind::kEmpty) {
        noValue();
        source = {kind, {}};
      } else {
        source = {kind, takeValue()};
      }
      if (renew && newKeySources == 0) firstNewKeyOption = name;
      ++(renew ? newKeySources : keySources);
    };

    if (name == "--help") {
      noValue();
      help = true;
    } else if (name == "--version") {
      noValue();
      version = true;
    } else if (name == "--key-file") {
      key(false, KeyKind::kFile);
    } else if (name == "--key-env") {
      key(false, KeyKind::kEnv);
    } else if (name == "--empty-key") {
      key(false, KeyKind::kEmpty);
    } else if (name == "--new-key-file") {
      key(true, KeyKind::kFile);
    } else if (name == "--new-key-env") {
      key(true, KeyKind::kEnv);
    } else if (name == "--new-empty-key") {
      key(true, KeyKind::kEmpty);
    } else if (name == "--codepage") {
      if (options.codepage) throw UsageError("option '--codepage' given twice");
      options.codepage = takeValue();
      given.codepage = name;
    } else if (name == "--hex") {
      noValue();
      options.hex = true;
      given.hex = name;
    } else if (name == "--null") {
      noValue();
      options.null = true;
    } else if (name == "--strict") {
      noValue();
      options.strict = true;
      given.strict = name;
    } else {
      throw UsageError("unknown option " + Quoted(name));
    }
  }

  if (help) {
    result.action = Action::kHelp;
    return result;
  }
  if (version) {
    result.action = Action::kVersion;
    return result;
  }
  if (!haveCommand) throw UsageError("missing command: encode, decode, rekey or check");
  const Command command = options.command;
  const std::string commandName(CommandName(command));
  const auto notFor = [&](std::string_view option) {
    return UsageError("option " + Quoted(option) + " is not for " + commandName);
  };

  if (command == Command::kCheck) {
    if (keySources > 0) {
      throw UsageError("check needs no key: it reads only the form of the cipher text");
    }
  } else if (keySources == 0) {
    throw UsageError("no key given: use --key-file FILE, --key-env NAME or --empty-key");
  } else if (keySources > 1) {
    throw UsageError("more than one key source given: use exactly one");
  }
  if (command == Command::kRekey) {
    if (newKeySources == 0) {
      throw UsageError(
          "no new key given: use --new-key-file FILE, --new-key-env NAME or --new-empty-key");
    }
    if (newKeySources > 1) {
      throw UsageError("more than one new key source given: use exactly one");
    }
  } else if (newKeySources > 0) {
    throw UsageError("option " + Quoted(firstNewKeyOption) + " is for rekey only");
  }
  if (!given.hex.empty() && command != Command::kEncode && command != Command::kDecode) {
    throw notFor(given.hex);
  }
  if (!given.codepage.empty() && command == Command::kCheck) throw notFor(given.codepage);
  if (!given.strict.empty() && command != Command::kDecode && command != Command::kRekey) {
    throw notFor(given.strict);
  }
  if (options.hex && options.codepage) {
    throw UsageError(
        "--hex and --codepage cannot be used together: --hex already shows the code page bytes");
  }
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

Key, exactly one of (encode, decode, rekey):
  --key-file FILE   the key is the bytes of FILE, less one trailing newline
                    (LF or CRLF) and a leading UTF-8 byte-order mark (which
                    is reported on standard error); FILE may be a pipe such
                    as /dev/fd/3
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
  the previous value, an odd last character is ignored.
  --strict          a cipher text that is not canonical is an error for that
                    item, naming what is wrong, and is not decoded

Other:
  -h, --help        show this help
  --version         show the version

Errors:
  A failing item is reported on standard error with its place, for example
  "varnok: line 3: '$ZZ' is not a valid integer value" ("argument 2:" for
  ITEMs, "item 3:" with -z); an empty line stands in its place in the output
  and the run goes on. Positions within an item count bytes from 1.
  Exit status: 0 all items done (check: all canonical), 1 some item failed
  (check: some not canonical), 2 the command could not run (usage, key, read
  or write error). When the reader of the output goes away (e.g. piped into
  head), varnok stops quietly.

Examples:
  varnok encode --key-file key.txt 'Hello, world!'
  varnok decode --key-file key.txt < cipher.txt > texts.txt
  varnok decode --empty-key 00100317
  varnok encode --key-file key.txt --codepage cp1252 'café' 'naïve'
  varnok decode --key-env APP_KEY --hex 5AD152DD38C29AC924F01118085A
  varnok decode -z --key-file key.txt < cipher.txt > texts.nul
  varnok rekey --key-file old.txt --new-key-file new.txt < cipher.txt > new.txt
  varnok check < cipher.txt
)";
}

}  // namespace varnok::tool
