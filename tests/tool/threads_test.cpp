// varnok -T N: the items of standard input on several threads give what one
// thread gives, byte for byte (seeds aside), messages and exit status
// included, for every command and form, with items that span many blocks
// and items that fail inside them.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace varnok::cli_test;
namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
  friend bool operator==(const Result&, const Result&) = default;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "status " << r.status << ", " << r.out.size() << " bytes out\nstderr: " << r.err;
}

class VarnokThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varnok-threads-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    key_ = Write("key", "secret");
    newKey_ = Write("new-key", "another key");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  static std::string Read(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // varnok `args` with the file `input` on standard input.
  Result Run(const std::vector<std::string>& args, const std::string& input,
             const Environment& env = {}) {
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Result result;
    const pid_t pid = Spawn(args, in, outFd, errFd, env);
    ::close(in);
    ::close(outFd);
    ::close(errFd);
    if (pid < 0) return result;
    result.status = Wait(pid);
    result.out = Read(out);
    result.err = Read(err);
    return result;
  }

  static std::vector<std::string> With(std::vector<std::string> args,
                                       const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  fs::path dir_;
  std::string key_;
  std::string newKey_;
};

// Texts of every kind a block meets: short ones by the thousand, empty ones,
// long ones over many blocks, and (unless `plain`) bytes an output line
// cannot carry. (A long item failing after part of its result went out
// keeps its message, but the part written may end elsewhere: see below.)
std::vector<std::string> Texts(bool plain) {
  std::vector<std::string> texts;
  for (int i = 0; i < 30000; ++i) {
    texts.push_back(i % 501 == 0 ? "" : "text number " + std::to_string(i * 7919));
    if (i % 4999 == 7) {
      std::string longText;
      const std::size_t size = (std::size_t{1} << 20) + static_cast<std::size_t>(i) * 37;
      for (std::size_t b = 0; longText.size() < size; ++b) {
        longText += static_cast<char>('a' + (b * 13 + b / 251) % 26);
      }
      texts.push_back(std::move(longText));
    }
    if (!plain && i % 3001 == 5) texts.emplace_back("a line\rbreak");
    if (i % 2003 == 9) texts.emplace_back(std::string("byte\0zero", 9));
    if (i % 2011 == 10) texts.emplace_back("-");  // missing, under encode --null-as -
  }
  return texts;
}

// The cipher texts of `texts`, under fixed seeds, with unreadable seed pairs,
// lowercase and odd-length items among them, one to a line (LF or CRLF).
std::string CipherLines(const std::vector<std::string>& texts, char separator = '\n') {
  std::string lines;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::string cipher = varnok::EncodeTextWithSeed(texts[i], "secret", static_cast<uint8_t>(i));
    if (i % 1009 == 3) cipher = "ZZ" + cipher.substr(2);
    if (i % 1013 == 4) cipher = "";
    if (i % 997 == 5 && cipher.size() > 6) cipher[5] = 'a';
    if (i % 991 == 6) cipher += 'F';
    if (i % 1019 == 8) cipher = "\\N";  // missing, under --null-as
    lines += cipher;
    if (separator == '\n' && i % 2 == 1) lines += '\r';
    lines += separator;
  }
  return lines;
}

TEST_F(VarnokThreads, DecodeAndCheckGiveWhatOneThreadGives) {
  const std::string lines = Write("lines", CipherLines(Texts(false)));
  const std::string nul = Write("nul", CipherLines(Texts(false), '\0'));
  const std::vector<std::vector<std::string>> runs = {
      {"decode", "--key-file", key_},
      {"decode", "--key-file", key_, "--strict"},
      {"decode", "--key-file", key_, "--hex"},
      {"decode", "--key-file", key_, "--codepage", "cp1252"},
      {"decode", "--key-file", key_, "--null-as", "\\N"},
      {"decode", "--key-file", key_, "--hex", "--null-as", "\\N", "-q"},
      {"rekey", "--key-file", key_, "--new-key-file", newKey_, "--null-as", "\\N"},
      {"check"},
      {"check", "--null-as", "\\N", "--quiet"},
  };
  for (const auto& args : runs) {
    for (const std::string& input : {lines, nul}) {
      const std::vector<std::string> run = input == nul ? With(args, {"-z"}) : args;
      const Result one = Run(With(run, {"-T", "1"}), input);
      if (std::find(run.begin(), run.end(), "--quiet") == run.end()) {
        ASSERT_NE(one.err, "");  // the input holds failing items
      }
      if (run.front() == "rekey") {
        // Seeds aside: the lines that stand for failed and missing items.
        const Result many = Run(With(run, {"-T", "4"}), input);
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(many.out.size(), one.out.size());
        continue;
      }
      for (const char* threads : {"3", "0"}) {
        SCOPED_TRACE(::testing::PrintToString(run) + " -T " + threads);
        const Result many = Run(With(run, {"--threads", threads}), input);
        EXPECT_EQ(many.status, one.status);
        EXPECT_TRUE(many.out == one.out) << "results differ";
        EXPECT_EQ(many.err, one.err);
      }
    }
  }
}

TEST_F(VarnokThreads, EncodeAndRekeyGiveWhatOneThreadGivesUnderOtherSeeds) {
  const std::vector<std::string> texts = Texts(true);
  std::string plain;
  std::string hex;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    plain += texts[i] + '\n';
    // Every 777th hex text is not hex, which fails that item.
    hex += (i % 777 == 1 ? "zz" : "") + varnok::EncodeTextWithSeed(texts[i], "", 0).substr(2);
    hex += '\n';
  }
  const std::string plainFile = Write("plain", plain);
  const std::string hexFile = Write("hex", hex);
  const std::string cipherFile = Write("cipher", CipherLines(texts));

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> decode;  // what shows the results without their seeds
  };
  const std::vector<Case> cases = {
      {{"encode", "--key-file", key_}, plainFile, {"decode", "--key-file", key_}},
      // Byte 0 fails its item, and the item stands as missing.
      {{"encode", "--key-file", key_, "--strict", "--null-as", "-"},
       plainFile,
       {"decode", "--key-file", key_, "--null-as", "-"}},
      {{"encode", "--key-file", key_, "--hex"}, hexFile, {"decode", "--key-file", key_, "--hex"}},
      {{"rekey", "--key-file", key_, "--new-key-file", newKey_},
       cipherFile,
       {"decode", "--key-file", newKey_, "--hex"}},
  };
  for (const Case& c : cases) {
    const Result one = Run(With(c.args, {"-T", "1"}), c.input);
    const std::string oneOut = Write("one", one.out);
    const Result oneShown = Run(c.decode, oneOut);
    for (const char* threads : {"2", "8"}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " -T " + threads);
      const Result many = Run(With(c.args, {"-T", threads}), c.input);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(many.out.size(), one.out.size());
      const Result manyShown = Run(c.decode, Write("many", many.out));
      EXPECT_TRUE(manyShown == oneShown) << "results differ beyond their seeds";
    }
  }
}

TEST_F(VarnokThreads, LongItemsEncodedInChunksGiveWhatOneThreadGives) {
  // Long items run on several threads in chunks whose chains meet (random
  // bytes) or never do (zeros), starting at a block's start and inside one,
  // ending inside one or at the input's end, with a CR at a block's end.
  std::uint64_t state = 12345;
  const auto randomText = [&](std::size_t size) {
    std::string text;
    while (text.size() < size) {
      state = state * 6364136223846793005U + 1442695040888963407U;
      const auto byte = static_cast<char>(state >> 56);
      if (byte != '\n') text += byte;
    }
    return text;
  };
  constexpr std::size_t kBlock = std::size_t{256} << 10;
  std::string first = randomText(3 * kBlock + 4321);
  first[3 * kBlock - 1] = '\r';
  const std::vector<std::string> inputs = {
      first + "\nshort\n\n" + std::string(2 * kBlock + 77, '\0') + "\nafter zeros\n" +
          randomText((std::size_t{5} << 20) + 3) + "\nlast",
      "a\n" + randomText(kBlock - 1) + "\n" + std::string(kBlock, '\0') + randomText(kBlock) + "\n",
  };
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string input = Write("input" + std::to_string(i), inputs[i]);
    const std::vector<std::string> encode = {"encode", "--key-file", key_};
    const std::vector<std::string> show = {"decode", "--key-file", key_, "--hex"};
    const Result one = Run(With(encode, {"-T", "1"}), input);
    ASSERT_EQ(one.status, 0) << one;
    const Result oneShown = Run(show, Write("one", one.out));
    ASSERT_EQ(oneShown.status, 0) << oneShown;
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(std::to_string(i) + " -T " + threads);
      const Result many = Run(With(encode, {"-T", threads}), input);
      EXPECT_EQ(many.status, 0);
      EXPECT_EQ(many.err, one.err);  // byte 0 in the texts, wherever it falls
      EXPECT_EQ(many.out.size(), one.out.size());
      const Result manyShown = Run(show, Write("many", many.out));
      EXPECT_TRUE(manyShown == oneShown) << "results differ beyond their seeds";
    }
  }
}

TEST_F(VarnokThreads, AnItemFailingDeepInsideAfterItsStartWasWrittenSaysSo) {
  // A text of 3 MiB whose decoded bytes hold a line break near the end: one
  // thread has written its start by then, and so have several.
  std::string text(std::size_t{3} << 20, 'x');
  text[text.size() - 10] = '\n';
  const std::string input =
      Write("input", "5AD1\n" + varnok::EncodeTextWithSeed(text, "secret", 9) + "\n5AD1\n");
  // The part written may end in another place: the pieces are cut
  // elsewhere.
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const Result r = Run({"decode", "--key-file", key_, "-T", threads}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "varnok: line 2: decoded text holds a line break at byte 3145719; use --hex or -z "
              "to see it; only the first part of its result was written\n");
    EXPECT_TRUE(r.out.starts_with("H\nxxxx")) << r;
    EXPECT_TRUE(r.out.ends_with("x\nH\n")) << r;
  }
}

TEST_F(VarnokThreads, AStrictItemFailsForTheSameReasonWhereverItsPiecesAreCut) {
  // Behind 997 short lines, one item of 64 KiB crosses the reader's first
  // piece. Its damage falls before or after that cut, and its text holds a
  // line break at byte 101: the seed pair comes first, then the canonical
  // form of the whole item, then what the text holds.
  std::string text(32767, 'A');
  text[100] = '\n';
  const std::string good = varnok::EncodeTextWithSeed(text, "secret", 0);
  std::string leadLines;
  for (int i = 0; i < 997; ++i) leadLines += "00\n";
  for (const std::size_t at :
       {std::size_t{25934}, std::size_t{62000}, std::size_t{62601}, std::size_t{65000}}) {
    for (const char bad : {'g', 'a'}) {
      std::string item = good;
      item[at] = bad == 'a' && item[at] > '9' ? static_cast<char>(item[at] - 'A' + 'a') : bad;
      const bool lower = bad == 'a' && item[at] != good[at];
      const std::string input = Write("input", leadLines + item + "\n");
      const std::string damage =
          lower ? "lowercase digits"
                : "1 pair not hexadecimal, at character " + std::to_string(at / 2 * 2 + 1);
      const std::string notCanonical =
          item == good ? "" : "varnok: line 998: cipher text is not canonical: " + damage + "\n";
      const std::string lineBreak =
          "varnok: line 998: decoded text holds a line break at byte 101; use --hex or -z to see "
          "it\n";
      for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::to_string(at) + bad + " -T " + threads);
        const Result strict = Run({"decode", "--key-file", key_, "--strict", "-T", threads}, input);
        EXPECT_EQ(strict.status, 1);
        EXPECT_EQ(strict.err, notCanonical.empty() ? lineBreak : notCanonical);
        const Result lenient = Run({"decode", "--key-file", key_, "-T", threads}, input);
        EXPECT_EQ(lenient.err, lineBreak);
        const Result rekey =
            Run({"rekey", "--key-file", key_, "--new-key-file", newKey_, "--strict", "-T", threads},
                input);
        EXPECT_EQ(rekey.err, notCanonical);
      }
    }
  }
}

TEST_F(VarnokThreads, OneLongItemAloneEndsTheRun) {
  // Its blocks go on from one to the next, the last one too: a run that
  // waited for a block that never comes would not end.
  std::string text(std::size_t{3} << 20, 'q');
  const std::string input = Write("input", varnok::EncodeTextWithSeed(text, "secret", 1) + "\n");
  const Result one = Run({"decode", "--key-file", key_}, input);
  ASSERT_EQ(one.out, text + "\n");
  for (int round = 0; round < 10; ++round) {
    for (const char* threads : {"2", "3", "8"}) {
      SCOPED_TRACE(threads);
      const Result many = Run({"decode", "--key-file", key_, "-T", threads}, input);
      EXPECT_TRUE(many == one) << many;
    }
  }
}

TEST_F(VarnokThreads, VarnokThreadsSetsTheThreadsWhenNoOptionDoes) {
  std::string lines;
  for (int i = 0; i < 20000; ++i)
    lines += varnok::EncodeTextWithSeed(std::to_string(i), "secret", 7) + "\n";
  const std::string input = Write("input", lines + "ZZ\n");
  const Result one = Run({"decode", "--key-file", key_, "-T", "1"}, input);
  ASSERT_EQ(one.status, 1);
  ASSERT_EQ(one.err, "varnok: line 20001: '$ZZ' is not a valid integer value\n");
  for (const char* threads : {"4", "0", "1"}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(
        Run({"decode", "--key-file", key_}, input, Environment().Set("VARNOK_THREADS", threads)),
        one);
  }
  // An option wins; a value that is no thread count is told about and set
  // aside.
  EXPECT_EQ(Run({"decode", "--key-file", key_, "-T", "1"}, input,
                Environment().Set("VARNOK_THREADS", "many")),
            one);
  const Result wrong =
      Run({"decode", "--key-file", key_}, input, Environment().Set("VARNOK_THREADS", "-2"));
  EXPECT_EQ(wrong.out, one.out);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err,
            "varnok: VARNOK_THREADS is not a number of threads from 0 (one per core) to 1024 but "
            "'-2'; running on one thread\n" +
                one.err);
}

TEST_F(VarnokThreads, MessagesAreCappedAndTheCauseHintedAsOneThreadDoes) {
  // Bytes that are not cipher text, over many blocks; and cipher texts of
  // long texts read under another key, whose decoded texts break lines.
  std::uint64_t state = 99;
  std::string junk;
  while (junk.size() < (std::size_t{3} << 20)) {
    state = state * 6364136223846793005U + 1442695040888963407U;
    junk += static_cast<char>(state >> 56);
  }
  std::string texts;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int b = 0; b < 2000; ++b) {
      state = state * 6364136223846793005U + 1442695040888963407U;
      text += static_cast<char>(1 + (state >> 56) % 255);
    }
    texts += varnok::EncodeTextWithSeed(text, "secret", static_cast<std::uint8_t>(i)) + "\n";
  }
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string hint;
  };
  const std::vector<Case> cases = {
      {{"decode", "--key-file", key_},
       Write("junk", junk),
       ": the input may not be cipher text, or the key may be wrong\n"},
      {{"rekey", "--key-file", key_, "--new-key-file", newKey_, "--quiet"},
       Write("junk", junk),
       ": the input may not be cipher text, or the key may be wrong\n"},
      {{"decode", "--key-file", newKey_},
       Write("texts", texts),
       " of the first 10 items decoded to text with a line break: the key may be wrong (texts "
       "that hold line breaks need --hex or -z)\n"},
  };
  for (const Case& c : cases) {
    const Result one = Run(With(c.args, {"-T", "1"}), c.input);
    ASSERT_EQ(one.status, 1);
    EXPECT_TRUE(one.err.ends_with(c.hint)) << one.err.substr(one.err.size() - 400);
    EXPECT_NE(one.err.find("more item messages were not shown ("), std::string::npos) << one.err;
    std::size_t lines = 0;
    for (const char ch : one.err) lines += ch == '\n' ? 1 : 0;
    EXPECT_LE(lines, 100U + 3U);
    for (const char* threads : {"3", "8"}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + " -T " + threads);
      const Result many = Run(With(c.args, {"-T", threads}), c.input);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.err, one.err);
      EXPECT_EQ(many.out.size(), one.out.size());
    }
  }
}

TEST_F(VarnokThreads, AThreadCountIsANumberFromZeroTo1024) {
  const std::string input = Write("input", "5AD1\n");
  EXPECT_EQ(Run({"decode", "--key-file", key_, "-T", "1024"}, input).out, "H\n");
  EXPECT_EQ(Run({"decode", "--key-file", key_, "--threads=0"}, input).out, "H\n");
  for (const char* bad : {"", "-1", "1025", "many", "8x", "99999999999"}) {
    SCOPED_TRACE(bad);
    const Result r = Run({"decode", "--key-file", key_, "-T", bad}, input);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "varnok: option '-T' takes a number of threads from 0 (one per core) to 1024, not '" +
                  std::string(bad) + "'\nTry 'varnok --help'.\n");
  }
}

}  // namespace
