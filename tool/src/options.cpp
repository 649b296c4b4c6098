#include "options.hpp"

#include <span>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "escape.hpp"

namespace varnok::tool {
namespace {

constexpr std::string_view kUsage =
    "usage: varnok encode|decode (--key-file FILE | --key-env NAME | --empty-key) "
    "[--codepage NAME | --hex] [ITEM...]";

std::string Quoted(std::string_view text) { return "'" + Escape(text) + "'"; }

}  // namespace

Invocation ParseArgs(std::span<const char* const> args) {
  Invocation result;
  Options& options = result.options;
  bool help = false;
  bool version = false;
  bool haveCommand = false;
  int keySources = 0;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool isOption = arg.size() > 1 && arg[0] == '-';
    if (arg == "--") {
      for (++i; i < args.size(); ++i) {
        if (!haveCommand) {
          throw UsageError("missing command: encode or decode comes before the items");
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
      } else if (arg == "encode") {
        options.command = Command::kEncode;
        haveCommand = true;
      } else if (arg == "decode") {
        options.command = Command::kDecode;
        haveCommand = true;
      } else {
        throw UsageError("unknown command " + Quoted(arg) + ": use encode or decode");
      }
      continue;
    }
    if (arg == "-h") {
      help = true;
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

    if (name == "--help") {
      noValue();
      help = true;
    } else if (name == "--version") {
      noValue();
      version = true;
    } else if (name == "--key-file" || name == "--key-env") {
      const std::string_view value = takeValue();
      options.key = {name == "--key-file" ? KeyKind::kFile : KeyKind::kEnv, value};
      ++keySources;
    } else if (name == "--empty-key") {
      noValue();
      options.key = {KeyKind::kEmpty, {}};
      ++keySources;
    } else if (name == "--codepage") {
      if (options.codepage) throw UsageError("option '--codepage' given twice");
      options.codepage = takeValue();
    } else if (name == "--hex") {
      noValue();
      options.hex = true;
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
  if (!haveCommand) throw UsageError("missing command: encode or decode");
  if (keySources == 0) {
    throw UsageError("no key given: use --key-file FILE, --key-env NAME or --empty-key");
  }
  if (keySources > 1) {
    throw UsageError("more than one key source given: use exactly one");
  }
  if (options.hex && options.codepage) {
    throw UsageError(
        "--hex and --codepage cannot be used together: --hex already shows the code page bytes");
  }
  return result;
}

std::string_view UsageLine() noexcept { return kUsage; }

std::string VersionText() { return "varnok " VARNOK_VERSION; }

std::string HelpText() {
  return std::string(kUsage) + R"(

Encodes texts into Varnok cipher text, or decodes cipher text back into texts.

Each ITEM given on the command line is one text (encode) or one cipher text
(decode). With no ITEMs, standard input is read one item per line (a line ends
in LF or CRLF) and one result is written per line, in the same order.

Key, exactly one of:
  --key-file FILE   the key is the bytes of FILE, less one trailing newline
                    (LF or CRLF); FILE may be a pipe such as /dev/fd/3
  --key-env NAME    the key is the value of environment variable NAME
  --empty-key       use the built-in fallback key on purpose
  An empty key file or variable is refused: say --empty-key if you mean it.
  The key is never taken as an argument, so it stays out of the process list.

Text form:
  --codepage NAME   texts on this side are UTF-8; the cipher works on bytes of
                    code page NAME (e.g. cp1252, cp932, windows-1252, 1252),
                    as host programs do. A character the code page cannot
                    hold, or an invalid byte sequence, is an error for that
                    item. Only pages in which ASCII is ASCII and characters
                    take one or two bytes (not UTF-16, UTF-8, EBCDIC, ...).
                    The key is converted too, as a host holds it.
  --hex             decode writes the text's bytes as uppercase hex; encode
                    reads each text as hex, two digits per byte, either case.
                    For texts that hold line breaks or unprintable bytes.
                    Not combined with --codepage: the hex is of the bytes the
                    cipher sees, which are the code page bytes already.
  Without either, bytes pass through unchanged. A decoded text that holds a
  line break (CR or LF) is an error unless --hex is given, so that output
  lines stay one per item.

Other:
  -h, --help        show this help
  --version         show the version

Errors:
  A failing item is reported on standard error with its place, for example
  "varnok: line 3: '$ZZ' is not a valid integer value" ("argument 2:" for
  ITEMs); an empty line stands in its place in the output and the run goes
  on. Positions within an item count bytes from 1.
  Exit status: 0 all items done, 1 some item failed, 2 the command could not
  run (usage, key, read or write error). When the reader of the output goes
  away (e.g. piped into head), varnok stops quietly.

Examples:
  varnok encode --key-file key.txt 'Hello, world!'
  varnok decode --key-file key.txt < cipher.txt > texts.txt
  varnok decode --empty-key 00100317
  varnok encode --key-file key.txt --codepage cp1252 'café' 'naïve'
  varnok decode --key-env APP_KEY --hex 5AD152DD38C29AC924F01118085A
)";
}

}  // namespace varnok::tool
