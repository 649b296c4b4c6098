// The varnok program run as a user runs it: arguments, environment, standard
// input, and what comes out on standard output, standard error and in the
// exit status.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "known_answers.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace std::string_literals;
using namespace varnok::cli_test;
namespace fs = std::filesystem;

constexpr const char* kHelloCipher = "5AD152DD38C29AC924F01118085A";  // "Hello, world!", "secret"

// "abc" under the empty key, for this build's fallback key.
std::string AbcCipher() { return varnok::testing::KnownAnswerNamed("abc").cipher; }

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "status " << r.status << "\nstdout: " << r.out << "\nstderr: " << r.err;
}

// A scratch folder per test, with files in it and runs of the program.
class VarnokCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "varnok-cli-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  fs::path WriteFile(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static int OpenOrFail(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return fd;
  }

  // Runs varnok with `input` on standard input (from a file, so nothing can
  // block), or with `stdinPath` opened instead, and `stdoutPath` for output.
  Result Run(const std::vector<std::string>& args, const std::string& input = "",
             const Environment& env = {}, const std::optional<fs::path>& stdinPath = {},
             const std::optional<fs::path>& stdoutPath = {}) {
    const fs::path in = stdinPath.value_or(WriteFile("stdin", input));
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    const int inFd = OpenOrFail(in, O_RDONLY);
    const int outFd = OpenOrFail(stdoutPath.value_or(out), O_WRONLY | O_CREAT | O_TRUNC);
    const int errFd = OpenOrFail(err, O_WRONLY | O_CREAT | O_TRUNC);
    Result result;
    const pid_t pid = Spawn(args, inFd, outFd, errFd, env);
    ::close(inFd);
    ::close(outFd);
    ::close(errFd);
    if (pid < 0) return result;
    result.status = Wait(pid);
    if (!stdoutPath) result.out = ReadFile(out);
    result.err = ReadFile(err);
    return result;
  }

  // The key file most tests use.
  std::string SecretKey(const std::string& contents = "secret\n") {
    return WriteFile("key", contents).string();
  }

  fs::path dir_;
};

// Reads `fd` until a LF arrives or ten seconds pass.
std::string ReadLineWithin10s(int fd) {
  std::string line;
  char c = 0;
  while (line.empty() || line.back() != '\n') {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    if (::read(fd, &c, 1) != 1) break;
    line += c;
  }
  return line;
}

// --- Key sources -----------------------------------------------------------

TEST_F(VarnokCli, AKeyFileThatIsStandardInputIsRefusedWhileTheItemsComeFromIt) {
  // printf 'key\nitem1\nitem2\n' | varnok encode --key-file /dev/stdin would
  // take every item as the key. Standard input from a file or a pipe; the
  // key or rekey's new key.
  const std::string input = "secret\nitem1\nitem2\n";
  const fs::path errPath = dir_ / "stderr";
  for (const std::string name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    for (const bool newKey : {false, true}) {
      SCOPED_TRACE(name + (newKey ? ", new key" : ", key"));
      const std::vector<std::string> args =
          newKey ? std::vector<std::string>{"rekey", "--empty-key", "--new-key-file", name}
                 : std::vector<std::string>{"encode", "--key-file", name};
      const std::string message =
          "varnok: key file '" + name +
          "' is the standard input, which holds the items; give the "
          "items as arguments to read a key from it\nTry 'varnok --help'.\n";
      const Result fromFile = Run(args, input);
      EXPECT_EQ(fromFile.status, 2) << fromFile;
      EXPECT_EQ(fromFile.out, "");
      EXPECT_TRUE(fromFile.err.starts_with(message)) << fromFile.err;

      // From a pipe, which still holds all of it afterwards: nothing was read.
      Pipe in;
      Pipe out;
      ASSERT_TRUE(WriteAll(in.fds[1], input));
      in.CloseWrite();
      const int errFd = OpenOrFail(errPath, O_WRONLY | O_CREAT | O_TRUNC);
      const pid_t pid = Spawn(args, in.fds[0], out.fds[1], errFd);
      ::close(errFd);
      out.CloseWrite();
      ASSERT_GE(pid, 0);
      EXPECT_EQ(Wait(pid), 2);
      EXPECT_TRUE(ReadFile(errPath).starts_with(message)) << ReadFile(errPath);
      std::array<char, 64> rest{};
      EXPECT_EQ(::read(in.fds[0], rest.data(), rest.size()), static_cast<ssize_t>(input.size()));
      EXPECT_EQ(std::string(rest.data(), input.size()), input);
      EXPECT_EQ(::read(out.fds[0], rest.data(), rest.size()), 0) << "nothing is written";
    }
  }

  // Standard input from the key file itself, by its own name.
  const std::string itself = (dir_ / "stdin").string();
  const Result redirected =
      Run({"decode", "--key-file", itself}, "secret\n" + std::string(kHelloCipher));
  EXPECT_EQ(redirected.status, 2) << redirected;
  EXPECT_EQ(redirected.out, "");
  EXPECT_TRUE(redirected.err.starts_with("varnok: key file '" + itself + "' is the standard input"))
      << redirected.err;

  // With the items as arguments, the key may come from standard input.
  for (const std::string name : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    const Result fromFile = Run({"decode", "--key-file", name, kHelloCipher}, "secret\n");
    EXPECT_EQ(fromFile.status, 0) << fromFile;
    EXPECT_EQ(fromFile.out, "Hello, world!\n") << name;
    const Result newKey =
        Run({"rekey", "--key-file", SecretKey(), "--new-key-file", name, kHelloCipher}, "other\n");
    EXPECT_EQ(newKey.status, 0) << newKey;
    EXPECT_EQ(varnok::DecodeText(newKey.out.substr(0, newKey.out.size() - 1), "other"),
              "Hello, world!")
        << name;
  }
  Pipe in;
  Pipe out;
  ASSERT_TRUE(WriteAll(in.fds[1], "secret"));
  in.CloseWrite();
  const pid_t pid =
      Spawn({"decode", "--key-file", "/dev/stdin", kHelloCipher}, in.fds[0], out.fds[1], -1);
  out.CloseWrite();
  ASSERT_GE(pid, 0);
  EXPECT_EQ(ReadLineWithin10s(out.fds[0]), "Hello, world!\n");
  EXPECT_EQ(Wait(pid), 0);
}

// --- Items from arguments and from lines -------------------------------------

TEST_F(VarnokCli, EmptyLinesAreEmptyTextsAndSurviveTheRoundTrip) {
  const std::string key = SecretKey();
  const Result enc = Run({"encode", "--key-file", key}, "abc\n\nHello, world!\n");
  ASSERT_EQ(enc.status, 0) << enc;
  std::vector<std::size_t> lengths;
  std::istringstream lines(enc.out);
  for (std::string line; std::getline(lines, line);) lengths.push_back(line.size());
  EXPECT_EQ(lengths, (std::vector<std::size_t>{8, 2, 28}));

  const Result dec = Run({"decode", "--key-file", key}, enc.out);
  EXPECT_EQ(dec.status, 0) << dec;
  EXPECT_EQ(dec.out, "abc\n\nHello, world!\n");
}

TEST_F(VarnokCli, ArgumentsAreItemsAndStandardInputIsThenLeftAlone) {
  const std::string key = SecretKey();
  const Result enc =
      Run({"encode", "--key-file", key, "--", "Hello, world!", "", "-x"}, "unread\n");
  ASSERT_EQ(enc.status, 0) << enc;
  const Result dec = Run({"decode", "--key-file", key}, enc.out);
  EXPECT_EQ(dec.out, "Hello, world!\n\n-x\n");
  // Fresh seeds: the same text twice is (almost always) two cipher texts.
  const Result again = Run({"encode", "--key-file", key, "same", "same", "same", "same"});
  std::istringstream lines(again.out);
  std::set<std::string> distinct;
  for (std::string line; std::getline(lines, line);) distinct.insert(line);
  EXPECT_GT(distinct.size(), 1U) << again.out;
}

TEST_F(VarnokCli, LineBytesPassThroughUnchanged) {
  // Every byte but LF and CR, zero included; a zero comes back as 0xFF.
  std::string text;
  for (int b = 0; b < 256; ++b) {
    if (b != '\n' && b != '\r') text += static_cast<char>(b);
  }
  const std::string key = SecretKey();
  const Result enc = Run({"encode", "--key-file", key}, text + "\n");
  ASSERT_EQ(enc.status, 0) << enc;
  EXPECT_EQ(enc.out.size(), 2 + 2 * text.size() + 1);
  const Result dec = Run({"decode", "--key-file", key}, enc.out);
  EXPECT_EQ(dec.status, 0) << dec;
  std::string expected = text;
  expected[0] = '\xFF';
  EXPECT_EQ(dec.out, expected + "\n");
}

// --- Long results ----------------------------------------------------------

TEST_F(VarnokCli, AFailureAfterPartOfALongResultHasGoneOutSaysSo) {
  // A result that fits the output buffer is taken back whole when its item
  // fails late; one that does not has gone out in part, and the message
  // says so. Either way the next item keeps its own line.
  for (const std::size_t digits : {std::size_t{6000}, std::size_t{600000}}) {
    const Result r = Run({"encode", "--empty-key", "--hex"}, std::string(digits, 'A') + "G\n41\n");
    EXPECT_EQ(r.status, 1) << digits;
    const std::size_t firstLine = r.out.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    EXPECT_EQ(r.out.size() - firstLine, 1 + 4 + 1) << "the second item's line follows";
    const std::string where = "'G' at byte " + std::to_string(digits + 1) + " is not a hex digit";
    if (digits < 100000) {
      EXPECT_EQ(firstLine, 0U);
      EXPECT_EQ(r.err, "varnok: line 1: " + where + "\n");
    } else {
      EXPECT_GT(firstLine, 0U);
      EXPECT_LT(firstLine, 2 + digits);
      EXPECT_EQ(r.err,
                "varnok: line 1: " + where + "; only the first part of its result was written\n");
    }
  }
}

// --- Errors and exit codes ---------------------------------------------------

TEST_F(VarnokCli, UsageErrorsExitTwoWithOneLineAndAPointerToHelp) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"encode"},
      {"encode", "--empty-key", "--key-env", "K"},
      {"decode", "--empty-key", "--bogus"},
      {"decode", "--empty-key", "--hex", "--codepage", "cp1252"},
      {"decode", "--empty-key", "--codepage", "no-such-codepage"},
      {"decode", "--empty-key", "--codepage", "cp1252//TRANSLIT"},
      {"encode", "--empty-key", "--codepage", "UTF-16"},  // would not be the bytes a host passes
      // A usage error comes before the key is looked for.
      {"decode", "--key-file", "no-such-file", "--codepage", "klingon"},
  };
  for (const auto& args : cases) {
    const Result r = Run(args, "00100317\n");
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_EQ(r.out, "");
    std::istringstream stream(r.err);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    // One line for the fault, one for where to look, as GNU tools do.
    ASSERT_EQ(lines.size(), 2U) << r;
    EXPECT_TRUE(lines.front().starts_with("varnok: ")) << r;
    EXPECT_EQ(lines.back(), "Try 'varnok --help'.");
  }
}

TEST_F(VarnokCli, HelpExplainsEveryOptionWithoutAKeyInSight) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"-h"}, {"encode", "--empty-key", "--help"}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "");
    for (const char* option :
         {"--key-file",      "--key-env",    "--empty-key",   "--new-key-file", "--new-key-env",
          "--new-empty-key", "--codepage",   "--hex",         "--null",         "--strict",
          "--help",          "--version",    "--input",       "--output",       "--keep-partial",
          "--threads",       "--progress",   "rekey",         "check",          "Examples:",
          "Exit status:",    "Environment:", "VARNOK_THREADS"}) {
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_NE(r.out.find("varnok encode --key-file key.txt"), std::string::npos);
  }
  const Result v = Run({"--version"});
  EXPECT_EQ(v.status, 0) << v;
  EXPECT_EQ(v.out, VARNOK_VERSION_TEXT "\n");
}

TEST_F(VarnokCli, WriteAndReadErrorsAreReported) {
  const Result full = Run({"decode", "--empty-key"}, "00100317\n", {}, {}, fs::path("/dev/full"));
  EXPECT_EQ(full.status, 2) << full;
  EXPECT_EQ(full.err, "varnok: write error: No space left on device\n");

  const Result dir = Run({"decode", "--empty-key"}, "", {}, dir_);
  EXPECT_EQ(dir.status, 2) << dir;
  EXPECT_EQ(dir.err, "varnok: read error: Is a directory\n");
}

TEST_F(VarnokCli, AClosedOutputPipeEndsTheRunQuietlyWithTheStatusOfTheItemsSoFar) {
  // `set -o pipefail; varnok ... | head` must still fail on failed items.
  const auto lines = [](const std::string& first, const std::string& rest) {
    std::string input = first;
    for (int i = 0; i < 200000; ++i) input += rest;
    return input;
  };
  const std::string texts = lines("", "some text to encode\n");
  const std::string badFirst = lines("ZZ\n", "00100317\n");
  const std::string seedError = "varnok: line 1: '$ZZ' is not a valid integer value\n";
  struct Case {
    std::vector<std::string> args;
    const std::string& input;
    int status;
    std::string err;  // check's summary is read below
  };
  const std::vector<Case> cases = {
      {{"encode", "--empty-key"}, texts, 0, ""},
      {{"decode", "--empty-key", "--hex"}, badFirst, 1, seedError},  // hex: any fallback key
      {{"rekey", "--empty-key", "--new-empty-key"}, badFirst, 1, seedError},
      {{"check"}, texts, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    const fs::path in = WriteFile("stdin", c.input);
    const int inFd = OpenOrFail(in, O_RDONLY);
    const int errFd = OpenOrFail(dir_ / "stderr", O_WRONLY | O_CREAT | O_TRUNC);
    Pipe out;
    out.CloseRead();  // the reader is gone before the first write
    const pid_t pid = Spawn(c.args, inFd, out.fds[1], errFd);
    out.CloseWrite();
    ::close(inFd);
    ::close(errFd);
    ASSERT_GE(pid, 0);
    EXPECT_EQ(Wait(pid), c.status);
    const std::string err = ReadFile(dir_ / "stderr");
    if (c.args.front() != "check") {
      EXPECT_EQ(err, c.err);
      continue;
    }
    // The items checked before the pipe closed, none of them canonical.
    const std::string head = "varnok: checked ";
    ASSERT_TRUE(err.starts_with(head)) << err;
    const std::string count = err.substr(head.size(), err.find(' ', head.size()) - head.size());
    std::string expected = head;
    expected.append(count).append(" items: 0 canonical, ").append(count).append(" not canonical\n");
    EXPECT_EQ(err, expected);
    EXPECT_GT(std::stoul(count), 0U);
    EXPECT_LT(std::stoul(count), 200000U) << "the run should stop when the reader has gone";
  }
}

TEST_F(VarnokCli, AReaderOfStandardErrorFirstIsNotKeptWaiting) {
  // A failure waits for the output's reader to take the results before it;
  // a caller that reads the messages to their end first must still get them.
  Pipe out;
  Pipe err;
  const pid_t pid =
      Spawn({"decode", "--empty-key", "00100317", "ZZ", "ZZ"}, -1, out.fds[1], err.fds[1]);
  out.CloseWrite();
  err.CloseWrite();
  ASSERT_GE(pid, 0);
  const auto drain = [](int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
    }
  };
  EXPECT_EQ(drain(err.fds[0]),
            "varnok: argument 2: '$ZZ' is not a valid integer value\n"
            "varnok: argument 3: '$ZZ' is not a valid integer value\n");
  // What the fallback key makes of it, whichever the build has.
  EXPECT_EQ(drain(out.fds[0]), varnok::DecodeText("00100317", "") + "\n\n\n");
  EXPECT_EQ(Wait(pid), 1);
}

// --- Input and output files ---------------------------------------------------

// The names in `folder`, sorted: what a run left there.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(VarnokCli, InputFilesAreReadInOrderEachEndingItsLastItem) {
  const std::string key = SecretKey();
  const fs::path a = WriteFile("a.txt", "one\ntwo");  // no LF at the end
  const fs::path b = WriteFile("b.txt", "four\r");    // a lone CR is an item byte
  const fs::path empty = WriteFile("empty.txt", "");
  // Both engines read the files alike, one after the other.
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const Result enc = Run({"encode", "--key-file", key, "-T", threads, "-i", a.string(), "--input",
                            "-", "-i", empty.string(), "-i", b.string()},
                           "three\r\n");
    ASSERT_EQ(enc.status, 0) << enc;
    const fs::path cipher = WriteFile("cipher.txt", enc.out);
    const Result dec =
        Run({"decode", "--key-file", key, "--hex", "-T", threads, "-i", cipher.string()});
    EXPECT_EQ(dec.out, "6F6E65\n74776F\n7468726565\n666F75720D\n") << dec;
  }
  // With -z, a zero byte ends a file's last item the same way.
  const fs::path za = WriteFile("za", "one\0two"s);
  const fs::path zb = WriteFile("zb", "three\r"s);
  const Result zEnc =
      Run({"encode", "-z", "--key-file", key, "-i", za.string(), "-i", zb.string()});
  const Result zDec = Run({"decode", "-z", "--hex", "--key-file", key}, zEnc.out);
  EXPECT_EQ(zDec.out,
            "6F6E65\0"
            "74776F\0"
            "74687265650D\0"s)
      << zDec;

  // One file is what standard input gives, messages and status included.
  const fs::path damaged = WriteFile("damaged.txt", "ZZ\n"s + kHelloCipher + "\n12\n");
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const std::vector<std::string> args = {"decode", "--key-file", key, "-T", threads};
    std::vector<std::string> withFile = args;
    withFile.insert(withFile.end(), {"-i", damaged.string()});
    const Result fromStdin = Run(args, ReadFile(damaged));
    const Result fromFile = Run(withFile);
    EXPECT_EQ(fromFile.status, 1);
    EXPECT_EQ(fromFile.status, fromStdin.status);
    EXPECT_EQ(fromFile.out, fromStdin.out);
    EXPECT_EQ(fromFile.err, fromStdin.err);
    EXPECT_EQ(fromFile.err, "varnok: line 1: '$ZZ' is not a valid integer value\n");
  }

  const Result missing = Run({"check", "-i", (dir_ / "missing").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "varnok: cannot read input file '" + (dir_ / "missing").string() +
                             "': No such file or directory\n");
  const Result folder = Run({"check", "-i", a.string(), "-i", dir_.string()});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.out, "");
  EXPECT_EQ(folder.err, "varnok: cannot read input file '" + dir_.string() + "': Is a directory\n");
}

TEST_F(VarnokCli, AnArgumentThatNamesAFileIsPointedToMinusI) {
  // Names as a user types them, in the folder the program runs in.
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  struct Back {
    fs::path to;
    ~Back() { fs::current_path(to); }
  } back{before};
  const std::string key = SecretKey();
  WriteFile("cipher.txt", kHelloCipher + "\n"s);
  WriteFile("data.txt", kHelloCipher + "\n"s);  // "da" reads as a seed
  const Result failed = Run({"decode", "--key-file", key, "cipher.txt"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err,
            "varnok: argument 1: '$ci' is not a valid integer value (a file of that name exists: "
            "use -i FILE to read it)\n");
  // A lenient read's report carries the hint; without that report (-q,
  // check) it has a line of its own.
  const Result lenient = Run({"decode", "--key-file", key, "--hex", "data.txt"});
  EXPECT_EQ(lenient.status, 0);
  EXPECT_EQ(lenient.err,
            "varnok: argument 1: read leniently: lowercase digits; 3 pairs not hexadecimal, the "
            "first at character 3 (a file of that name exists: use -i FILE to read it)\n"
            "varnok: 1 item was read leniently: argument 1\n");
  const std::string hint =
      "varnok: argument 1 is not canonical cipher text, and a file of that name exists: use -i "
      "FILE to read it\n";
  EXPECT_EQ(Run({"decode", "-q", "--key-file", key, "--hex", "data.txt"}).err, hint);
  const Result checked = Run({"check", "data.txt"});
  EXPECT_EQ(checked.status, 1);
  EXPECT_TRUE(checked.err.starts_with(hint)) << checked;
  // No file of that name, or canonical cipher text: nothing new is said.
  const Result plain = Run({"decode", "--key-file", key, "none.txt"});
  EXPECT_EQ(plain.err, "varnok: argument 1: '$no' is not a valid integer value\n");
  WriteFile(kHelloCipher, "");
  EXPECT_EQ(Run({"decode", "--key-file", key, kHelloCipher}).err, "");
  EXPECT_EQ(Run({"encode", "--key-file", key, "cipher.txt"}).err, "");
  EXPECT_EQ(Run({"decode", "--key-file", key, "-i", "cipher.txt"}).out, "Hello, world!\n");
}

class VarnokOutputFile : public VarnokCli {
 protected:
  void SetUp() override {
    VarnokCli::SetUp();
    files_ = dir_ / "files";
    fs::create_directory(files_);
    key_ = (files_ / "key").string();
    std::ofstream(key_, std::ios::binary) << "secret\n";
    cipher_ = (files_ / "cipher.txt").string();
    std::ofstream(cipher_, std::ios::binary) << kHelloCipher << "\n" << kHelloCipher << "\n";
    target_ = (files_ / "out.txt").string();
  }
  // The folder holds the target with `contents`, or none, and nothing new.
  void ExpectTarget(const std::optional<std::string>& contents) {
    std::vector<std::string> expected = {"cipher.txt", "key"};
    if (contents) expected.emplace_back("out.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(files_), expected);
    if (contents) {
      EXPECT_EQ(ReadFile(target_), *contents);
    }
  }

  fs::path files_;
  std::string key_;
  std::string cipher_;
  std::string target_;
};

TEST_F(VarnokOutputFile, ResultsReplaceTheTargetAtTheEndKeepingItsMode) {
  const Result fresh = Run({"decode", "--key-file", key_, "-i", cipher_, "-o", target_});
  EXPECT_EQ(fresh.status, 0) << fresh;
  EXPECT_EQ(fresh.out, "");
  ExpectTarget("Hello, world!\nHello, world!\n");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat facts {};
  ASSERT_EQ(::stat(target_.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0666 & ~mask);

  ASSERT_EQ(::chmod(target_.c_str(), 0640), 0);
  const Result again = Run({"decode", "--key-file", key_, "--output", target_, kHelloCipher});
  EXPECT_EQ(again.status, 0) << again;
  ExpectTarget("Hello, world!\n");
  ASSERT_EQ(::stat(target_.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0640U);

  // Through a symbolic link, the file it leads to is replaced.
  const fs::path link = dir_ / "link";
  fs::create_symlink(target_, link);
  EXPECT_EQ(Run({"encode", "--key-file", key_, "-o", link.string(), "x"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(target_).size(), 5U);

  // A target that is no regular file is written directly.
  EXPECT_EQ(Run({"decode", "--key-file", key_, "-o", "/dev/null", kHelloCipher}).status, 0);
}

TEST_F(VarnokOutputFile, AnInputIsNeverReplaced) {
  std::ofstream(target_, std::ios::binary) << "old\n";
  const fs::path hardLink = dir_ / "same-file";
  fs::create_hard_link(cipher_, hardLink);
  struct Case {
    std::vector<std::string> args;
    std::optional<fs::path> stdinPath;
    std::string output;
    std::string what;
  };
  const std::vector<Case> cases = {
      {{"-i", cipher_}, {}, cipher_, "input file '" + cipher_ + "'"},
      // By file, not by name: another name of the same file.
      {{"-i", target_, "-i", cipher_}, {}, hardLink.string(), "input file '" + cipher_ + "'"},
      {{}, fs::path(cipher_), hardLink.string(), "standard input"},
      {{"-i", "-"}, fs::path(target_), target_, "standard input"},
      {{"AB"}, {}, key_, "key file '" + key_ + "'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = {"decode", "--key-file", key_, "-o", c.output};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args, "", {}, c.stdinPath);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "varnok: the output file '" + c.output + "' is the " + c.what +
                         ": write the output to another file\n");
    ExpectTarget("old\n");
    EXPECT_EQ(ReadFile(cipher_), kHelloCipher + "\n"s + kHelloCipher + "\n");
    EXPECT_EQ(ReadFile(key_), "secret\n");
  }
}

TEST_F(VarnokOutputFile, AFailedRunLeavesTheTargetAsItWasUnlessAskedToKeepWhatItWrote) {
  const std::string damaged = (files_ / "damaged").string();
  std::ofstream(damaged, std::ios::binary) << kHelloCipher << "\nZZ\n";
  std::ofstream(target_, std::ios::binary) << "old\n";
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    // An item fails: 1.
    const Result failed =
        Run({"decode", "-T", threads, "--key-file", key_, "-i", damaged, "-o", target_});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "varnok: line 2: '$ZZ' is not a valid integer value\n");
    EXPECT_EQ(ReadFile(target_), "old\n");
    // The run cannot start: 2.
    const Result noKey = Run(
        {"decode", "-T", threads, "--key-file", key_ + "-missing", "-i", cipher_, "-o", target_});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(ReadFile(target_), "old\n");
    const Result kept = Run({"decode", "-T", threads, "--key-file", key_, "-i", damaged, "-o",
                             target_, "--keep-partial"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(ReadFile(target_), "Hello, world!\n\n");
    std::ofstream(target_, std::ios::binary) << "old\n";
  }
  std::filesystem::remove(damaged);
  ExpectTarget("old\n");
  // A new target is not made at all.
  fs::remove(target_);
  EXPECT_EQ(Run({"decode", "--key-file", key_, "-o", target_, "ZZ"}).status, 1);
  ExpectTarget(std::nullopt);
  // check's 1 is a finding, not a failure: its report is complete.
  const Result checked = Run({"check", "-o", target_, "ab"});
  EXPECT_EQ(checked.status, 1);
  ExpectTarget("argument 1: lowercase digits\n");
  // Nowhere to write: 2 before anything is read.
  const Result nowhere = Run({"check", "-o", (files_ / "no" / "out").string(), "AB"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.err, "varnok: cannot write output file '" + (files_ / "no" / "out").string() +
                             "': No such file or directory\n");
}

TEST_F(VarnokOutputFile, AnInterruptedRunLeavesNoPartialFileAndDiesOfItsSignal) {
  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool keep : {false, true}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      SCOPED_TRACE(std::to_string(signal) + (keep ? " keep" : ""));
      std::ofstream(target_, std::ios::binary) << "old\n";
      std::vector<std::string> args = {"decode", "--key-file", key_, "-i", fifo, "-o", target_};
      if (keep) args.emplace_back("--keep-partial");
      const pid_t pid = Spawn(args, -1, -1, -1);
      ASSERT_GE(pid, 0);
      const int feed = OpenOrFail(fifo, O_WRONLY);
      ASSERT_TRUE(WriteAll(feed, kHelloCipher + "\n"s));
      // Once the first result is in the new file, the run waits for more.
      bool written = false;
      for (int i = 0; i < 1000 && !written; ++i) {
        for (const std::string& name : Names(files_)) {
          if (name.ends_with(".tmp") && fs::file_size(files_ / name) > 0) written = true;
        }
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(written);
      ASSERT_EQ(::kill(pid, signal), 0);
      EXPECT_EQ(Wait(pid), 128 + signal);
      ::close(feed);
      ExpectTarget(keep ? "Hello, world!\n" : "old\n");
    }
  }
}

// --- Streaming ---------------------------------------------------------------

TEST_F(VarnokCli, EachResultComesOutBeforeTheNextLineIsAwaited) {
  Pipe in;
  Pipe out;
  const pid_t pid = Spawn({"decode", "--empty-key"}, in.fds[0], out.fds[1], -1);
  ASSERT_GE(pid, 0);
  in.CloseRead();
  out.CloseWrite();
  ASSERT_TRUE(WriteAll(in.fds[1], AbcCipher() + "\n"));
  EXPECT_EQ(ReadLineWithin10s(out.fds[0]), "abc\n");
  ASSERT_TRUE(WriteAll(in.fds[1], AbcCipher() + "\r\n"));
  EXPECT_EQ(ReadLineWithin10s(out.fds[0]), "abc\n");
  in.CloseWrite();
  EXPECT_EQ(Wait(pid), 0);
}

TEST_F(VarnokCli, ALineOf64MiBRoundTrips) {
  // Every byte value but 0 (which comes back as 0xFF), LF and CR.
  std::string pattern;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') pattern += static_cast<char>(b);
  }
  constexpr std::size_t kLine = std::size_t{64} << 20;
  std::size_t sent = 0;
  ExpectRoundTripThroughPipes([&](std::string& piece) {
    if (sent > kLine) return false;
    piece.clear();
    while (piece.size() < (1 << 20) && sent + piece.size() < kLine) piece += pattern;
    if (sent + piece.size() > kLine) piece.resize(kLine - sent);
    sent += piece.size();
    if (sent == kLine) {
      piece += '\n';
      ++sent;
    }
    return true;
  });
}

// Writes `data` to a pipe into `args`, in pieces of every size from 1 up,
// and returns what comes out; its messages go to `errFd` when given.
Result RunFedInEverySize(const std::vector<std::string>& args, const std::string& data,
                         int errFd = -1) {
  Pipe in;
  Pipe out;
  const pid_t pid = Spawn(args, in.fds[0], out.fds[1], errFd);
  in.CloseRead();
  out.CloseWrite();
  Result result;
  if (pid < 0) return result;
  std::thread writer([&] {
    std::string_view rest = data;
    for (std::size_t size = 1; !rest.empty(); ++size) {
      if (!WriteAll(in.fds[1], rest.substr(0, size))) break;
      rest.remove_prefix(std::min(size, rest.size()));
    }
    in.CloseWrite();
  });
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(out.fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  writer.join();
  result.status = Wait(pid);
  return result;
}

TEST_F(VarnokCli, AnItemOfSeveralMiBInPiecesOfEverySizeComesOutAsTheCoreGivesIt) {
  // 5 MiB of every byte but LF and CR (a zero comes back as 0xFF), fed in
  // writes of 1, 2, 3, ... bytes, so that reads end at every offset within
  // a pair, a key cycle and the tool's buffers.
  std::string text(std::size_t{5} << 20, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<char>((i * 7 + i / 255) % 256);
    text[i] = b == '\n' || b == '\r' ? ' ' : b;
  }
  const std::string key = "secret";
  const std::string keyFile = SecretKey();
  const Result encoded = RunFedInEverySize({"encode", "--key-file", keyFile}, text + "\r\n");
  ASSERT_EQ(encoded.status, 0);
  ASSERT_EQ(encoded.out.size(), 2 + 2 * text.size() + 1);
  ASSERT_EQ(encoded.out.back(), '\n');
  const std::string cipher = encoded.out.substr(0, encoded.out.size() - 1);
  const std::uint8_t seed = varnok::reference::SeedOf(cipher);
  EXPECT_TRUE(cipher == varnok::EncodeTextWithSeed(text, key, seed)) << "cipher text differs";

  // Back, in lowercase, as the lenient reader takes it.
  std::string lower = cipher;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const Result decoded = RunFedInEverySize({"decode", "--key-file", keyFile}, lower);
  EXPECT_EQ(decoded.status, 0);
  const std::string expected = varnok::reference::AsDecoded(text);
  EXPECT_TRUE(decoded.out == expected + "\n") << "text differs, " << decoded.out.size() << " bytes";

  // And re-keyed in one pass, canonical all the way.
  const Result rekeyed =
      RunFedInEverySize({"rekey", "--strict", "--key-file", keyFile, "--new-empty-key"}, cipher);
  EXPECT_EQ(rekeyed.status, 0);
  ASSERT_EQ(rekeyed.out.size(), cipher.size() + 1);
  const std::uint8_t newSeed = varnok::reference::SeedOf(rekeyed.out);
  EXPECT_TRUE(rekeyed.out == varnok::EncodeTextWithSeed(expected, "", newSeed) + "\n");
}

TEST_F(VarnokCli, ACodePageItemOfSeveralMiBInPiecesOfEverySizeConvertsAsAWhole) {
  // Characters of one to three UTF-8 bytes and one or two code page bytes,
  // so that reads cut them at every byte; the results, and an error deep
  // inside, must be those of the whole item.
  struct Page {
    std::string name;
    std::vector<std::pair<std::string, std::string>> characters;  // {UTF-8, code page}
    std::string missing;                                          // a character the page lacks
    std::string missingName;                                      // its code point
    std::string bad;  // text bytes that fail decoding, and the message around the position
    std::string badBefore;
    std::string badAfter;
  };
  const std::vector<Page> pages = {
      {"cp932",
       {{"a", "a"},
        {"\xE3\x81\x82", "\x82\xA0"},
        {"\xEF\xBD\xB1", "\xB1"},
        {"\xE6\xBC\xA2", "\x8A\xBF"}},
       "\xC3\xA9",
       "U+00E9",
       "\x82\x20",
       "decoded text is not valid cp932 at byte ",
       " (0x82)"},
      {"cp1252",
       {{"a", "a"}, {"\xC3\xA9", "\xE9"}, {"\xE2\x82\xAC", "\x80"}, {"\xC5\xBD", "\x8E"}},
       "\xE3\x81\x82",
       "U+3042",
       "\r",
       "decoded text holds a line break at byte ",
       "; use --hex or -z to see it"},
  };
  const std::string key = "secret";
  const std::string keyFile = SecretKey();
  const fs::path errPath = dir_ / "stderr";
  const auto runWithMessages = [&](const std::vector<std::string>& args, const std::string& data) {
    const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Result r = RunFedInEverySize(args, data, errFd);
    ::close(errFd);
    r.err = ReadFile(errPath);
    return r;
  };
  const std::string spilled = "; only the first part of its result was written\n";
  for (const Page& page : pages) {
    std::string text;
    std::string bytes;
    for (std::size_t i = 0; text.size() < (std::size_t{3} << 20); ++i) {
      const auto& [utf8, inPage] = page.characters[(i * 7 + i / 5) % page.characters.size()];
      text += utf8;
      bytes += inPage;
    }
    const std::vector<std::string> encode = {"encode", "--key-file", keyFile, "--codepage",
                                             page.name};
    const std::vector<std::string> decode = {"decode", "--key-file", keyFile, "--codepage",
                                             page.name};
    const Result encoded = RunFedInEverySize(encode, text + "\n");
    ASSERT_EQ(encoded.status, 0) << page.name;
    ASSERT_EQ(encoded.out.size(), 2 + 2 * bytes.size() + 1) << page.name;
    const std::string cipher = encoded.out.substr(0, encoded.out.size() - 1);
    const std::uint8_t seed = varnok::reference::SeedOf(cipher);
    EXPECT_TRUE(cipher == varnok::EncodeTextWithSeed(bytes, key, seed)) << page.name;
    const Result decoded = RunFedInEverySize(decode, encoded.out);
    EXPECT_EQ(decoded.status, 0) << page.name;
    EXPECT_TRUE(decoded.out == text + "\n") << page.name << ", " << decoded.out.size() << " bytes";

    // A character the page lacks, 3 MiB in: the position counts from the
    // item's start, what went out before it is owned up to, and the next
    // item keeps its own line.
    const Result missing = runWithMessages(encode, text + page.missing + " and more\nok\n");
    EXPECT_EQ(missing.status, 1) << page.name;
    EXPECT_EQ(missing.err, "varnok: line 1: character " + page.missingName + " at byte " +
                               std::to_string(text.size() + 1) + " has no " + page.name +
                               " equivalent" + spilled);
    ASSERT_TRUE(missing.out.ends_with("\n")) << page.name;
    const std::size_t last = missing.out.rfind('\n', missing.out.size() - 2) + 1;
    EXPECT_EQ(varnok::DecodeText(missing.out.substr(last, missing.out.size() - 1 - last), key),
              "ok");

    // And text bytes that fail, as deep in a cipher text.
    const std::string bad = varnok::EncodeTextWithSeed(bytes + page.bad + "z", key, 0x5A);
    const Result unreadable = runWithMessages(decode, bad + "\n");
    EXPECT_EQ(unreadable.status, 1) << page.name;
    EXPECT_EQ(unreadable.err, "varnok: line 1: " + page.badBefore +
                                  std::to_string(bytes.size() + 1) + page.badAfter + spilled);
    EXPECT_TRUE(text.starts_with(unreadable.out.substr(0, unreadable.out.size() - 1))) << page.name;
  }
}

TEST_F(VarnokCli, AMillionLinesRoundTrip) {
  int line = 0;
  ExpectRoundTripThroughPipes([&](std::string& piece) {
    if (line == 1000000) return false;
    piece.clear();
    for (int i = 0; i < 10000; ++i, ++line) {
      piece += "line " + std::string(static_cast<std::size_t>(line % 37), '.') +
               std::to_string(line) + "\n";
    }
    return true;
  });
}

}  // namespace
