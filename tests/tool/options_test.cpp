/*
 * Checks how ParseArgs turns an argument list, given without the program name, into an Invocation
 * or a UsageError. Accepted lists go through Parse and have their fields compared; refused ones go
 * through UsageMessage, which turns the exception into text for a table of exact messages. The
 * table is also the counterpart of the accepting tests: several lists there differ from an
 * accepted one by a single argument. Key files, variables and inputs named here are compared only
 * as text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.hpp"
#include "options.hpp"

namespace {

using varnok::tool::Action;
using varnok::tool::Command;
using varnok::tool::Invocation;
using varnok::tool::KeyKind;
using varnok::tool::ParseArgs;

// The vector made from a braced list is gone once the calling statement ends, but its strings are
// literals and live as long as the program, so string_views of their characters in the result stay
// valid. Passing c_str() of a temporary std::string here would leave them dangling.
Invocation Parse(const std::vector<const char*>& args) { return ParseArgs(args); }

// Gives the text of the UsageError, or "no error" when the list is accepted. No row of the table
// expects that text, so a wrongly accepted list fails as an ordinary mismatch. Other exception
// types pass through and end the whole test.
std::string UsageMessage(const std::vector<const char*>& args) {
  try {
    (void)ParseArgs(args);
  } catch (const varnok::tool::UsageError& e) {
    // Copied into the returned string before the exception, which owns the characters, is
    // destroyed.
    return e.what();
  }
  return "no error";
}

TEST(OptionsTest, ReadsCommandKeyFormAndItemsInAnyOrder) {
  const Invocation a = Parse({"encode", "--key-file", "k.txt", "--codepage", "cp1252", "x", "y"});
  EXPECT_EQ(a.action, Action::kRun);
  EXPECT_EQ(a.options.command, Command::kEncode);
  EXPECT_EQ(a.options.key.kind, KeyKind::kFile);
  EXPECT_EQ(a.options.key.value, "k.txt");
  EXPECT_EQ(a.options.codepage, "cp1252");
  EXPECT_FALSE(a.options.hex);
  EXPECT_EQ(a.options.operands, (std::vector<std::string_view>{"x", "y"}));

  // An option may come before the command, and a key may be joined to its option by an equals
  // sign. Items on both sides of an option stay in order: AB, then CD.
  const Invocation b = Parse({"--hex", "decode", "AB", "--key-env=APP_KEY", "CD"});
  EXPECT_EQ(b.options.command, Command::kDecode);
  EXPECT_EQ(b.options.key.kind, KeyKind::kEnv);
  EXPECT_EQ(b.options.key.value, "APP_KEY");
  EXPECT_TRUE(b.options.hex);
  EXPECT_FALSE(b.options.codepage.has_value());
  EXPECT_EQ(b.options.operands, (std::vector<std::string_view>{"AB", "CD"}));

  // After "--" everything is an item, even what looks like an option.
  const Invocation c = Parse({"encode", "--empty-key", "--", "--hex", "-", "-x"});
  EXPECT_EQ(c.options.key.kind, KeyKind::kEmpty);
  EXPECT_FALSE(c.options.hex);
  // The first "--" is not kept as an item. A lone "-" is accepted after it, while the table below
  // has it refused without one.
  EXPECT_EQ(c.options.operands, (std::vector<std::string_view>{"--hex", "-", "-x"}));

  // -i files in order, "-" among them; one -o.
  const Invocation d =
      Parse({"check", "-i", "a", "--input", "-", "--input=b", "-o", "out", "--keep-partial"});
  // All three spellings add to one list, kept apart from the operands; giving both is an error.
  EXPECT_EQ(d.options.inputs, (std::vector<std::string_view>{"a", "-", "b"}));
  EXPECT_TRUE(d.options.operands.empty());
  EXPECT_EQ(d.options.output, "out");
  // Accepted because -o is there too; without it the same option is refused.
  EXPECT_TRUE(d.options.keepPartial);

  // An option's value is taken whole, even when it starts with a dash.
  EXPECT_EQ(Parse({"decode", "--key-file", "-k"}).options.key.value, "-k");
  EXPECT_TRUE(Parse({"decode", "--empty-key"}).options.operands.empty());
}

TEST(OptionsTest, ReadsRekeyAndCheckAndTheirOptions) {
  const Invocation rekey = Parse({"rekey", "--key-file", "old", "--new-key-env=NEW", "--strict",
                                  "-z", "--codepage", "cp1252", "AB"});
  EXPECT_EQ(rekey.options.command, Command::kRekey);
  EXPECT_EQ(rekey.options.key.kind, KeyKind::kFile);
  EXPECT_EQ(rekey.options.key.value, "old");
  // The two keys are read independently, so the old one can come from a file and the new one from
  // the environment.
  EXPECT_EQ(rekey.options.newKey.kind, KeyKind::kEnv);
  EXPECT_EQ(rekey.options.newKey.value, "NEW");
  EXPECT_TRUE(rekey.options.strict);
  // -z sets the same flag as --null does for check below.
  EXPECT_TRUE(rekey.options.null);
  EXPECT_EQ(rekey.options.codepage, "cp1252");
  EXPECT_EQ(rekey.options.operands, (std::vector<std::string_view>{"AB"}));

  // No key source is given: check is the one command that refuses one.
  const Invocation check = Parse({"check", "--null"});
  EXPECT_EQ(check.options.command, Command::kCheck);
  EXPECT_TRUE(check.options.null);
  EXPECT_FALSE(check.options.strict);
  EXPECT_EQ(Parse({"rekey", "--empty-key", "--new-empty-key"}).options.newKey.kind,
            KeyKind::kEmpty);
  EXPECT_TRUE(Parse({"decode", "--empty-key", "--strict"}).options.strict);
  EXPECT_TRUE(Parse({"encode", "--empty-key", "--strict"}).options.strict);  // byte 0
  const varnok::tool::Options missing = Parse({"check", "-q", "--null-as", "\\N"}).options;
  EXPECT_TRUE(missing.quiet);
  // Two characters, a backslash and an N, kept as typed.
  EXPECT_EQ(missing.nullAs, "\\N");
  EXPECT_EQ(Parse({"check", "--null-as="}).options.nullAs, "");
}

TEST(OptionsTest, HelpAndVersionNeedNothingElse) {
  EXPECT_EQ(Parse({"--help"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"-h"}).action, Action::kHelp);
  // Without --help this list would fail for want of a key.
  EXPECT_EQ(Parse({"encode", "--help"}).action, Action::kHelp);
  EXPECT_EQ(Parse({"--version"}).action, Action::kVersion);
  // Help wins even when it comes second.
  EXPECT_EQ(Parse({"--version", "--help"}).action, Action::kHelp);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the rest of the text free.
  EXPECT_EQ(varnok::tool::VersionText().rfind("varnok ", 0), 0U);
}

TEST(OptionsTest, UsageErrorsSayWhatIsWrong) {
  // Messages name an option as it was typed: "-o a --output=b" counts as one option given twice
  // and is reported as '--output'. Unprintable bytes are shown escaped, so an ESC in an argument
  // comes out as the four characters \x1B and a line break as \x0A, keeping the message on one
  // line.
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{}, "missing command: encode, decode, rekey or check"},
      {{"--empty-key"}, "missing command: encode, decode, rekey or check"},
      {{"frob", "--empty-key"}, "unknown command 'frob': use encode, decode, rekey or check"},
      {{"Encode", "--empty-key"}, "unknown command 'Encode': use encode, decode, rekey or check"},
      {{"encode"}, "no key given: use --key-file FILE, --key-env NAME or --empty-key"},
      {{"encode", "--empty-key", "--key-env", "K"},
       "more than one key source given: use exactly one"},
      {{"encode", "--key-file", "a", "--key-file", "b"},
       "more than one key source given: use exactly one"},
      {{"encode", "--empty-key", "--bogus"}, "unknown option '--bogus'"},
      {{"encode", "--empty-key", "-x"}, "unknown option '-x'"},
      {{"encode", "--empty-key", "--\x1b[0m"}, "unknown option '--\\x1B[0m'"},
      {{"encode", "--key-file"}, "option '--key-file' needs a value"},
      {{"encode", "--empty-key", "--codepage"}, "option '--codepage' needs a value"},
      {{"encode", "--empty-key=1"}, "option '--empty-key' takes no value"},
      {{"encode", "--empty-key", "--hex=yes"}, "option '--hex' takes no value"},
      {{"encode", "--empty-key", "--codepage", "a", "--codepage", "b"},
       "option '--codepage' given twice"},
      {{"decode", "--empty-key", "--hex", "--codepage", "cp1252"},
       "--hex and --codepage cannot be used together: --hex already shows the code page bytes"},
      {{"encode", "--empty-key", "-"}, "'-' is not an item; give no items to read standard input"},
      // rekey needs both keys, check none; options belong to the commands
      // that can use them.
      {{"rekey", "--empty-key"},
       "no new key given: use --new-key-file FILE, --new-key-env NAME or --new-empty-key"},
      {{"rekey", "--new-empty-key"},
       "no key given: use --key-file FILE, --key-env NAME or --empty-key"},
      {{"rekey", "--empty-key", "--new-empty-key", "--new-key-env", "K"},
       "more than one new key source given: use exactly one"},
      {{"decode", "--empty-key", "--new-key-file", "k"},
       "option '--new-key-file' is for rekey only"},
      {{"check", "--empty-key"}, "check needs no key: it reads only the form of the cipher text"},
      {{"check", "--strict"}, "option '--strict' is not for check"},
      {{"decode", "--empty-key", "--null-as", "a", "--null-as", "b"},
       "option '--null-as' given twice"},
      {{"decode", "--empty-key", "--null-as", "5AD1"},
       "option '--null-as' takes a string of at most 256 bytes that is not cipher text and holds "
       "no line break, not '5AD1'"},
      {{"decode", "--empty-key", "--null-as=a\nb"},
       "option '--null-as' takes a string of at most 256 bytes that is not cipher text and holds "
       "no line break, not 'a\\x0Ab'"},
      {{"rekey", "--empty-key", "--new-empty-key", "--hex"}, "option '--hex' is not for rekey"},
      {{"check", "--codepage", "cp1252"}, "option '--codepage' is not for check"},
      {{"check", "--null=1"}, "option '--null' takes no value"},
      // Items come from one place; -o names one file.
      {{"check", "-i", "a", "AB"},
       "items given both as arguments and with -i: use one or the other"},
      {{"check", "-o", "a", "--output=b"}, "option '--output' given twice"},
      {{"check", "-o", ""}, "option '-o' needs a file name"},
      {{"check", "--input="}, "option '--input' needs a file name"},
      {{"check", "--keep-partial", "AB"},
       "--keep-partial is for -o FILE: standard output keeps what it was given"},
  };
  for (const auto& [args, message] : cases) {
    std::string joined;
    for (const char* a : args) joined += std::string(a) + " ";
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the joined
    // arguments tell which row failed.
    EXPECT_EQ(UsageMessage(args), message) << joined;
  }
}

}  // namespace
