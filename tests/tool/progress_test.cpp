// varnok --progress: on a terminal one line drawn over a few times a second,
// elsewhere plain lines; items, bytes and the rate, and for a regular file
// the percentage and the time left; one last line; nothing on the output.
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <gtest/gtest.h>

// GCC 12 with the sanitizers warns of uninitialised values inside <regex>'s
// own templates; the warning is about the header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"

namespace {

using namespace varnok::cli_test;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

class VarnokProgress : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "varnok-progress-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  static std::string ReadAll(int fd) {
    std::string all;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return all;  // a pty's reader gets EIO once the other side is closed
      all.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }

  static std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// The lines of `text` split at CR and LF, empty ones dropped.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// An update while the run goes on, and the last line.
bool IsUpdate(const std::string& line) {
  static const std::regex kUpdate(
      R"(varnok: \d+ items?, \d+(\.\d)? (B|KiB|MiB), [\d.]+ (B|KiB|MiB|GiB)/s *)");
  return std::regex_match(line, kUpdate);
}
bool IsLast(const std::string& line) {
  static const std::regex kLast(
      R"(varnok: \d+ items?, \d+(\.\d)? (B|KiB|MiB) in \d+\.\d s(, [\d.]+ (B|KiB|MiB|GiB)/s)? *)");
  return std::regex_match(line, kLast);
}

// The seconds a last line says the run took ("... in 2.4 s, ..."), or -1.
double Seconds(const std::string& last) {
  const std::size_t at = last.find(" in ");
  return at == std::string::npos ? -1 : std::stod(last.substr(at + 4));
}

// How many lines a run of `seconds` may show when at most `perSecond` come
// a second: the updates, and the last line.
std::size_t MostLines(double seconds, double perSecond) {
  return static_cast<std::size_t>(seconds * perSecond) + 2;
}

TEST_F(VarnokProgress, OnATerminalOneLineIsDrawnOverAndEndsOnce) {
  // Standard error on a pseudo-terminal; the items come down a pipe in two
  // bursts, a second apart.
  int terminal = -1;
  int side = -1;
  ASSERT_EQ(::openpty(&terminal, &side, nullptr, nullptr, nullptr), 0) << std::strerror(errno);
  ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
  ::fcntl(side, F_SETFD, FD_CLOEXEC);
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    Pipe in;
    Pipe out;
    const pid_t pid =
        Spawn({"encode", "--empty-key", "--progress", "-T", threads}, in.fds[0], out.fds[1], side);
    ASSERT_GE(pid, 0);
    in.CloseRead();
    out.CloseWrite();
    std::string results;
    std::thread reader([&] { results = ReadAll(out.fds[0]); });
    const std::string burst(std::size_t{1} << 20, 'x');
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "item " + std::to_string(i) + "\n";
    ASSERT_TRUE(WriteAll(in.fds[1], lines));
    std::this_thread::sleep_for(milliseconds(1200));
    std::string second = burst;
    second += '\n';
    second += lines;
    ASSERT_TRUE(WriteAll(in.fds[1], second));
    in.CloseWrite();
    EXPECT_EQ(Wait(pid), 0);
    reader.join();
    // The results alone on standard output.
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 2001);
    EXPECT_EQ(results.find("varnok"), std::string::npos);

    // What the terminal was sent since the last run: no more than can be
    // read without waiting.
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    std::vector<char> buffer(1 << 16);
    for (ssize_t n; (n = ::read(terminal, buffer.data(), buffer.size())) > 0;) {
      shown.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::fcntl(terminal, F_SETFL, 0);
    // Each update begins by going back to the start of the line; only the
    // last ends it (a terminal turns LF into CR LF).
    const std::vector<std::string> drawn = Lines(shown);
    ASSERT_GE(drawn.size(), 2U) << shown;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 1) << shown;
    EXPECT_TRUE(shown.ends_with("\r\n")) << shown;
    for (std::size_t i = 0; i + 1 < drawn.size(); ++i) {
      EXPECT_TRUE(IsUpdate(drawn[i])) << drawn[i];
    }
    // 1000 items first, 2001 in all; the last line says so.
    EXPECT_TRUE(drawn.front().starts_with("varnok: 1000 items, ")) << drawn.front();
    EXPECT_TRUE(IsLast(drawn.back())) << drawn.back();
    EXPECT_TRUE(drawn.back().starts_with("varnok: 2001 items, 1.0 MiB in ")) << drawn.back();
    // The run waited 1.2 seconds for its second burst; four updates a
    // second at most, however long a loaded machine made it.
    const double seconds = Seconds(drawn.back());
    EXPECT_GE(seconds, 1.2) << drawn.back();
    EXPECT_LE(drawn.size(), MostLines(seconds, 4)) << shown;
  }
  ::close(terminal);
  ::close(side);
}

TEST_F(VarnokProgress, ElsewherePlainLinesWithThePercentageOfARegularFile) {
  // A regular file on standard input, and an output read slowly, so the
  // run lasts about two seconds.
  const fs::path input = dir_ / "input";
  {
    std::ofstream file(input, std::ios::binary);
    for (int i = 0; i < 200000; ++i) file << "a line of text, number " << i << '\n';
  }
  const fs::path err = dir_ / "stderr";
  for (const char* threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Pipe out;
    const pid_t pid =
        Spawn({"encode", "--empty-key", "--progress", "-T", threads}, in, out.fds[1], errFd);
    ::close(in);
    ::close(errFd);
    ASSERT_GE(pid, 0);
    out.CloseWrite();
    std::size_t results = 0;
    std::vector<char> buffer(std::size_t{64} << 10);
    for (;;) {
      std::this_thread::sleep_for(milliseconds(15));
      const ssize_t n = ::read(out.fds[0], buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      results += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_GT(results, std::size_t{10} << 20);

    const std::string shown = ReadFile(err);
    EXPECT_EQ(shown.find('\r'), std::string::npos) << shown;
    const std::vector<std::string> lines = Lines(shown);
    ASSERT_GE(lines.size(), 2U) << shown;
    // Once a second while it runs, with how much of the file is read and
    // how long the rest will take.
    const std::regex update(
        R"(varnok: \d+ items, [\d.]+ (B|KiB|MiB) \(\d+%\), [\d.]+ (B|KiB|MiB)/s, \d+\.\d s left)");
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_TRUE(std::regex_match(lines[i], update)) << lines[i];
    }
    EXPECT_TRUE(IsLast(lines.back())) << lines.back();
    EXPECT_LE(lines.size(), MostLines(Seconds(lines.back()), 1)) << shown;
    EXPECT_TRUE(lines.back().starts_with("varnok: 200000 items, ")) << lines.back();
  }
}

TEST_F(VarnokProgress, AShortRunShowsOnlyItsLastLine) {
  const fs::path input = dir_ / "input";
  std::ofstream(input, std::ios::binary) << "one\ntwo\nthree";
  const fs::path err = dir_ / "stderr";
  const int in = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
  const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn({"check", "--progress"}, in, devNull, errFd);
  ::close(in);
  ::close(errFd);
  ::close(devNull);
  ASSERT_GE(pid, 0);
  EXPECT_EQ(Wait(pid), 1);
  const std::vector<std::string> lines = Lines(ReadFile(err));
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_EQ(lines[0], "varnok: checked 3 items: 0 canonical, 3 not canonical");
  EXPECT_TRUE(IsLast(lines[1])) << lines[1];
  EXPECT_TRUE(lines[1].starts_with("varnok: 3 items, 13 B in ")) << lines[1];
}

}  // namespace

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
