/*
 * Renders the same documentation in three ways: a plain help text, the generated sections of a
 * roff manual page and a Markdown option table. Each starts from OptionDocs(), so a changed option
 * entry reaches all three, while words that belong to no single option sit in the constant tables
 * at the top. SynopsisLines, KeyChoices and Names build plain strings that the help and the page
 * share; the help then folds them with Wrapped, whereas the page escapes them with Roff and leaves
 * the filling of lines to roff. Nothing is kept between calls.
 */
#include "manual.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "options.hpp"

namespace varnok::tool {
namespace {

// Shown by HelpText alone; ManualPage has no placeholder for it, so a change here does not reach
// the page.
constexpr std::string_view kSummary =
    "Encodes texts into Varnok cipher text, decodes cipher text back into texts, re-keys cipher "
    "text, or checks that cipher text is in canonical form.";

// `word` must equal what CommandText gives for the command, since SynopsisLines matches options to
// commands by that string; with a mismatch the command's synopsis would show no options.
struct CommandWords {
  std::string_view word;
  std::string_view operands;  // what the synopsis shows before the options
  std::string_view help;
};
// The order here is the order of the synopses and of the command list in the help. CommandsOf also
// takes the number of entries as the number of commands there are.
constexpr std::array kCommandTexts = {
    CommandWords{"encode", "KEY",
                 "Each item is a text; writes its cipher text, under a fresh seed for every item."},
    CommandWords{"decode", "KEY", "Each item is a cipher text; writes its text."},
    CommandWords{
        "rekey", "KEY NEW-KEY",
        "Each item is a cipher text; decodes it with KEY and encodes the text with NEW-KEY "
        "under a fresh seed, in one pass; the text never leaves the process."},
    CommandWords{"check", "",
                 "Each item is a cipher text; needs no key. For every item that is not canonical "
                 "(uppercase hex pairs, an even length, a readable seed) writes \"line N: "
                 "REASONS\"; then a summary on standard error."},
};

struct GroupText {
  OptionGroup group;
  std::string_view title;
  std::string_view before;  // a paragraph before its options, or empty
  std::string_view after;   // and after them
};
// The order here is the order of the sections in the help and the page. Both print options group
// by group from this table, so an option whose group has no entry appears in neither list. The
// texts are plain; Roff does the escaping for the page.
constexpr std::array kGroupTexts = {
    GroupText{OptionGroup::kItems, "Items",
              "Each ITEM given on the command line is one item. Without ITEMs, the items are "
              "read from the -i files or, without those, from standard input, one item per "
              "line (a line ends in LF or CRLF), and one result is written per line, in the "
              "same order. Items of any length are streamed in constant memory.",
              ""},
    GroupText{OptionGroup::kKey, "Key, exactly one of (encode, decode, rekey)", "",
              "An empty key file or variable is refused: say --empty-key if you mean it. The key "
              "is never taken as an argument, so it stays out of the process list."},
    GroupText{OptionGroup::kNewKey, "New key, exactly one of (rekey)", "", ""},
    GroupText{OptionGroup::kTextForm, "Text form (encode, decode; rekey takes --codepage)", "",
              "Without either, bytes pass through unchanged. Without -z, a decoded text that "
              "holds a line break (CR or LF) is an error unless --hex is given, so that output "
              "lines stay one per item."},
    GroupText{OptionGroup::kReading, "Reading (decode, rekey; encode takes --strict)",
              "Reading is lenient: digits in either case, a pair that is not hex repeats the "
              "previous value, an odd last character is ignored. Each item so read is told on "
              "standard error (\"line 4: read leniently: odd length\"), with a count at the "
              "end; the result and the exit status stay as they are.",
              ""},
    GroupText{OptionGroup::kRunning, "Running", "", ""},
    GroupText{OptionGroup::kOther, "Other", "", ""},
};

struct Variable {
  std::string_view name;
  std::string_view help;
};
constexpr std::array kEnvironment = {
    Variable{"VARNOK_THREADS",
             "The number of threads when -T is not given, read as -T reads N; -T overrides it."},
    Variable{"NAME", "The variable --key-env NAME (and --new-key-env NAME) names holds the key."},
};

struct Status {
  std::string_view code;
  std::string_view help;
};
constexpr std::array kExitStatus = {
    Status{"0", "All items done; for check, all canonical."},
    Status{"1",
           "Some item failed; for check, some item is not canonical. A failing item is reported "
           "on standard error with its place, for example \"varnok: line 3: '$ZZ' is not a "
           "valid integer value\" (\"argument 2:\" for ITEMs, \"item 3:\" with -z); an empty "
           "line (the --null-as STRING, if given) stands in its place in the output and the run "
           "goes on. Positions within an item count bytes from 1. After 100 item messages the "
           "rest are counted in one line at the end; a hint follows when the first items all "
           "went wrong."},
    Status{"2",
           "The command could not run: a usage error (one line, then \"Try 'varnok --help'.\"), "
           "or a key, read or write error."},
};
constexpr std::string_view kExitStatusAfter =
    "When the reader of the output goes away (e.g. piped into head), varnok stops quietly; the "
    "exit status is still 1 if some item failed whose results before it the reader took "
    "(check: was not canonical), at every thread count, and check still writes its summary. Ended "
    "by a signal, varnok ends by that signal, as other programs "
    "do (the shell shows 128 + its number).";

// The count is written out by hand: with too small a number this does not compile, and with too
// large a one the rest are empty strings, printed as blank examples.
constexpr std::array<std::string_view, 11> kExamples = {
    "varnok encode --key-file key.txt 'Hello, world!'",
    "varnok decode --key-file key.txt -i cipher.txt -o texts.txt",
    "varnok decode --key-file key.txt < cipher.txt > texts.txt",
    "varnok decode --empty-key 00100317",
    "varnok encode --key-file key.txt --codepage cp1252 'café' 'naïve'",
    "varnok decode --key-env APP_KEY --hex 5AD152DD38C29AC924F01118085A",
    "varnok decode -z --key-file key.txt -i cipher.txt > texts.nul",
    "varnok rekey --key-file old.txt --new-key-file new.txt -i cipher.txt -o rekeyed.txt",
    "varnok check -i cipher.txt",
    "varnok decode -T 0 --progress --key-file key.txt -i cipher.txt -o texts.txt",
    "psql -At -c 'SELECT secret FROM accounts' | varnok decode --key-file key.txt",
};

// --- Plain text ---------------------------------------------------------

// `text` in lines of at most `width` characters (a longer word alone),
// each after `indent`; the first after `first` instead when given.
std::string Wrapped(std::string_view text, std::size_t indent, std::size_t width,
                    std::string_view first = {}) {
  // A label shorter than the indent is padded up to it. One that reaches the indent gets a line to
  // itself, since no gap would be left: with an indent of 20, "  -T N, --threads N" (19) is
  // followed by one space, but "  --new-key-env NAME" (20) pushes its text to the next line. An
  // empty label just gives the indent.
  std::string out(first);
  std::size_t column = first.size();
  if (column < indent) {
    out.append(indent - column, ' ');
    column = indent;
  } else if (!first.empty()) {
    out += '\n';
    out.append(indent, ' ');
    column = indent;
  }
  bool lineEmpty = true;
  while (!text.empty()) {
    const std::size_t end = text.find(' ');
    const std::string_view word = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Two spaces in a row give an empty word, which is skipped, so runs of spaces shrink to one.
    if (word.empty()) continue;
    // The 1 is the space before the word. With a width of 79 and 70 columns filled, a word of 8
    // fits exactly (70 + 1 + 8 = 79) and a word of 9 moves down. An empty line is never broken
    // again, so a word too long for any line runs over instead of looping.
    if (!lineEmpty && column + 1 + word.size() > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    lineEmpty = false;
  }
  out += '\n';
  return out;
}

constexpr std::size_t kWidth = 79;
// Stands for a space that Wrapped must not break at.
constexpr char kKeptSpace = '\x01';
// Where descriptions start in the help; labels come before it, led by two spaces.
constexpr std::size_t kColumn = 20;

// "-z, --null", "-T N, --threads N", "--key-file FILE".
std::string Names(const OptionDoc& option) {
  std::string names;
  // The value is repeated after both names, so each can be read on its own.
  const auto add = [&](std::string_view name) {
    if (!names.empty()) names += ", ";
    names += name;
    if (!option.value.empty()) {
      names += ' ';
      names += option.value;
    }
  };
  if (!option.shortName.empty()) add(option.shortName);
  add(option.name);
  return names;
}

// "[-z]", "[-i FILE]...", as the synopsis shows an option.
std::string InSynopsis(const OptionDoc& option) {
  std::string shown = "[";
  // The synopsis shows one name per option, the short one where there is one, to keep the lines
  // brief.
  shown += option.shortName.empty() ? option.name : option.shortName;
  if (!option.value.empty()) {
    shown += ' ';
    shown += option.value;
  }
  shown += ']';
  if (option.repeatable) shown += "...";
  return shown;
}

// These are left out of the bracketed options because the synopsis already stands for them with
// the operands KEY and NEW-KEY, which KeyChoices spells out.
bool IsKeyOption(const OptionDoc& option) {
  return option.group == OptionGroup::kKey || option.group == OptionGroup::kNewKey;
}

// The synopsis of each command: its keys, the options it takes and its items.
std::vector<std::string> SynopsisLines(const std::vector<OptionDoc>& options) {
  std::vector<std::string> lines;
  for (const CommandWords& command : kCommandTexts) {
    std::string line = "varnok ";
    line += command.word;
    if (!command.operands.empty()) {
      line += ' ';
      line += command.operands;
    }
    for (const OptionDoc& option : options) {
      // The kOther group is skipped for every command, so a new option there does not show up in a
      // synopsis by itself.
      if (IsKeyOption(option) || option.group == OptionGroup::kOther) continue;
      const bool takes = std::any_of(option.commands.begin(), option.commands.end(),
                                     [&](Command c) { return CommandText(c) == command.word; });
      if (takes) line += ' ' + InSynopsis(option);
    }
    line += " [ITEM]...";
    lines.push_back(std::move(line));
  }
  return lines;
}

// "--key-file FILE | --key-env NAME | --empty-key".
std::string KeyChoices(const std::vector<OptionDoc>& options, OptionGroup group) {
  std::string choices;
  for (const OptionDoc& option : options) {
    if (option.group != group) continue;
    if (!choices.empty()) choices += " | ";
    choices += Names(option);
  }
  return choices;
}

// --- roff -----------------------------------------------------------------

bool IsOptionWord(std::string_view word, const std::vector<OptionDoc>& options) {
  return std::any_of(options.begin(), options.end(), [&](const OptionDoc& o) {
    return word == o.name || (!o.shortName.empty() && word == o.shortName);
  });
}

// `text` for roff: backslashes and dashes escaped, a line never starting
// with a control character, and the options the table has in bold.
std::string Roff(std::string_view text, const std::vector<OptionDoc>& options) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A dash can start an option only at the start of the text or after a space or an opening
    // parenthesis, so the one in "re-keys" is just escaped. The word then runs over dashes, small
    // letters and T, which makes "--strict)" stop before the parenthesis and lets "-T" through.
    if (text[i] == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '(')) {
      std::size_t end = i;
      while (end < text.size() && (text[end] == '-' || (text[end] >= 'a' && text[end] <= 'z') ||
                                   text[end] == 'T' || text[end] == 'h')) {
        ++end;
      }
      const std::string_view word = text.substr(i, end - i);
      // Only whole names from the table turn bold. For another word nothing is consumed here, and
      // its characters go through the escapes below one by one.
      if (IsOptionWord(word, options)) {
        out += "\\fB";
        for (const char c : word) out += c == '-' ? "\\-" : std::string(1, c);
        out += "\\fR";
        i = end;
        continue;
      }
    }
    const char c = text[i++];
    if (c == '\\') {
      // In roff, \e prints a backslash; a bare one would start an escape sequence.
      out += "\\e";
    } else if (c == '-') {
      // A bare dash may be set as a hyphen, which would not work when an option is copied from the
      // page; \- gives a real minus sign.
      out += "\\-";
    } else {
      out += c;
    }
  }
  // \& is an empty character that keeps roff from taking a leading dot or quote for a request.
  // Only the start of the result is checked, so `text` must hold no newline followed by one of
  // these.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string RoffNames(const OptionDoc& option) {
  // .TP's tag: the names bold, the value italic.
  std::string tag;
  const auto add = [&](std::string_view name) {
    if (!tag.empty()) tag += ", ";
    tag += "\\fB";
    for (const char c : name) tag += c == '-' ? "\\-" : std::string(1, c);
    tag += "\\fR";
    if (!option.value.empty()) {
      tag += " \\fI";
      tag += option.value;
      tag += "\\fR";
    }
  };
  if (!option.shortName.empty()) add(option.shortName);
  add(option.name);
  return tag;
}

std::string RoffSynopsis(const std::vector<OptionDoc>& options) {
  // Each command a synopsis of its own, its lines wrapped under its words.
  std::string out;
  for (const std::string& line : SynopsisLines(options)) {
    // An option and its value stay on one line.
    std::string roff;
    int depth = 0;
    // The first 7 characters, "varnok ", are dropped because the .SY line names the command.
    // Brackets are counted after escaping, which is sound because Roff adds neither brackets nor
    // spaces.
    for (const char c : Roff(std::string_view(line).substr(7), options)) {
      depth += c == '[' ? 1 : c == ']' ? -1 : 0;
      roff += c == ' ' && depth > 0 ? std::string("\\ ") : std::string(1, c);
    }
    out += ".SY varnok\n" + roff + "\n.YS\n";
  }
  // This last synopsis is fixed text, not built from the option table, so its names must be kept
  // in step by hand.
  out += ".SY varnok\n\\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n.YS\n.PP\n";
  out += Roff("KEY is " + KeyChoices(options, OptionGroup::kKey) + "; NEW-KEY is " +
                  KeyChoices(options, OptionGroup::kNewKey) + ".",
              options) +
         "\n";
  return out;
}

std::string RoffOptions(const std::vector<OptionDoc>& options) {
  std::string out;
  for (const GroupText& group : kGroupTexts) {
    // The title goes in without escaping, between double quotes, so it must hold no double quote
    // or backslash.
    out += ".SS \"" + std::string(group.title) + "\"\n";
    if (!group.before.empty()) out += Roff(group.before, options) + "\n";
    for (const OptionDoc& option : options) {
      if (option.group != group.group) continue;
      // .TP takes the next line as the label and what follows as the indented text, so RoffNames
      // must stay on a single line.
      out += ".TP\n" + RoffNames(option) + "\n" + Roff(option.help, options) + "\n";
      // .IP without a label starts a second paragraph at the same indent. Only the page prints
      // `more`; the help and the Markdown table stop at `help`.
      if (!option.more.empty()) out += ".IP\n" + Roff(option.more, options) + "\n";
    }
    // .PP returns to the normal margin, so that the closing paragraph reads as part of the group
    // and not of its last option.
    if (!group.after.empty()) out += ".PP\n" + Roff(group.after, options) + "\n";
  }
  return out;
}

std::string RoffEnvironment(const std::vector<OptionDoc>& options) {
  std::string out;
  for (const Variable& variable : kEnvironment) {
    // The name is put in as it is, without Roff, which suits names that hold no dash or backslash.
    out +=
        ".TP\n\\fB" + std::string(variable.name) + "\\fR\n" + Roff(variable.help, options) + "\n";
  }
  return out;
}

std::string RoffExitStatus(const std::vector<OptionDoc>& options) {
  std::string out;
  for (const Status& status : kExitStatus) {
    out += ".TP\n\\fB" + std::string(status.code) + "\\fR\n" + Roff(status.help, options) + "\n";
  }
  // .PP ends the indent of the last status, as these words apply to all of them.
  out += ".PP\n" + Roff(kExitStatusAfter, options) + "\n";
  return out;
}

std::string RoffExamples(const std::vector<OptionDoc>& options) {
  // Between .nf and .fi roff keeps line ends as they are; otherwise the examples would run
  // together into one paragraph.
  std::string out = ".nf\n";
  for (const std::string_view example : kExamples) out += Roff(example, options) + "\n";
  out += ".fi\n";
  return out;
}

// --- Markdown ---------------------------------------------------------------

std::string Cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // A bare bar would end the table cell early.
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

std::string CommandsOf(const OptionDoc& option) {
  // Compares counts, not contents, so an option must list each command at most once for "all" to
  // be true.
  if (option.commands.size() == kCommandTexts.size()) return "all";
  std::string words;
  for (const Command command : option.commands) {
    if (!words.empty()) words += ", ";
    words += CommandText(command);
  }
  return words;
}

}  // namespace

std::string HelpText() {
  const std::vector<OptionDoc> options = OptionDocs();
  std::string out;
  bool first = true;
  for (const std::string& line : SynopsisLines(options)) {
    // Both leads are 7 characters long, so the synopses line up under each other.
    const std::string lead = first ? "usage: " : "       ";
    first = false;
    // The first word stays with the lead; the rest wraps under the command,
    // an option with its value.
    std::string words = line.substr(7);
    int depth = 0;
    for (char& c : words) {
      depth += c == '[' ? 1 : c == ']' ? -1 : 0;
      // Hides the spaces inside brackets from Wrapped, so that "[-i FILE]..." counts as one word
      // and is not split; they turn back into spaces after the wrapping.
      if (c == ' ' && depth > 0) c = kKeptSpace;
    }
    // The indent is 7 for the lead and 7 for "varnok ", 14 in all. The label is 13 characters
    // long, so Wrapped pads it with one space, and later lines start right under the command's
    // name.
    std::string wrapped = Wrapped(words, lead.size() + 7, kWidth, lead + "varnok");
    std::replace(wrapped.begin(), wrapped.end(), kKeptSpace, ' ');
    out += wrapped;
  }
  out += "KEY: " + KeyChoices(options, OptionGroup::kKey) + "\n";
  out += "NEW-KEY: " + KeyChoices(options, OptionGroup::kNewKey) + "\n\n";
  out += Wrapped(kSummary, 0, kWidth);
  out += "\nCommands:\n";
  for (const CommandWords& command : kCommandTexts) {
    out += Wrapped(command.help, kColumn, kWidth, "  " + std::string(command.word));
  }
  for (const GroupText& group : kGroupTexts) {
    out += '\n';
    out += group.title;
    out += ":\n";
    if (!group.before.empty()) out += Wrapped(group.before, 2, kWidth);
    for (const OptionDoc& option : options) {
      if (option.group == group.group)
        out += Wrapped(option.help, kColumn, kWidth, "  " + Names(option));
    }
    if (!group.after.empty()) out += Wrapped(group.after, 2, kWidth);
  }
  out += "\nEnvironment:\n";
  for (const Variable& variable : kEnvironment) {
    out += Wrapped(variable.help, kColumn, kWidth, "  " + std::string(variable.name));
  }
  out += "\nExit status:\n";
  for (const Status& status : kExitStatus) {
    out += Wrapped(status.help, kColumn, kWidth, "  " + std::string(status.code));
  }
  out += Wrapped(kExitStatusAfter, 2, kWidth);
  out += "\nExamples:\n";
  // Examples are not wrapped, so each can be copied as one line, even past kWidth: the rekey one
  // takes 85 characters with its indent.
  for (const std::string_view example : kExamples) out += "  " + std::string(example) + "\n";
  out += "\nThe manual page, man varnok, says more.\n";
  return out;
}

std::string ManualPage(std::string_view page, std::string_view version) {
  const std::vector<OptionDoc> options = OptionDocs();
  std::string out;
  while (!page.empty()) {
    const std::size_t end = page.find('\n');
    std::string line(page.substr(0, end));
    // The last line may lack its newline; it is still handled, and gets one in the output.
    page = end == std::string_view::npos ? std::string_view() : page.substr(end + 1);
    // A section placeholder must be the whole line, without spaces around it; otherwise the line
    // is copied as ordinary text. Generated sections go straight to the result and are not
    // searched for placeholders.
    if (line == "@SYNOPSIS@") {
      out += RoffSynopsis(options);
    } else if (line == "@OPTIONS@") {
      out += RoffOptions(options);
    } else if (line == "@ENVIRONMENT@") {
      out += RoffEnvironment(options);
    } else if (line == "@EXIT STATUS@") {
      out += RoffExitStatus(options);
    } else if (line == "@EXAMPLES@") {
      out += RoffExamples(options);
    } else {
      // Replaces every occurrence in the line, searching from its start each time, so `version`
      // must not contain the placeholder itself. It is inserted without roff escaping.
      for (std::size_t at; (at = line.find("@PROJECT_VERSION@")) != std::string::npos;) {
        line.replace(at, std::string_view("@PROJECT_VERSION@").size(), version);
      }
      out += line + "\n";
    }
  }
  return out;
}

std::string OptionTable() {
  std::string out = "| Option | Commands | What it does |\n| --- | --- | --- |\n";
  for (const OptionDoc& option : OptionDocs()) {
    // A Markdown table row is a single line, so an option's help must hold no newline.
    out += "| `" + Names(option) + "` | " + CommandsOf(option) + " | " + Cell(option.help) + " |\n";
  }
  return out;
}

}  // namespace varnok::tool
