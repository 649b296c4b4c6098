// The varnok program under load: a gibibyte through pipes and from a file in
// bounded memory, as many lines and as one item, many bad lines among good
// ones, a reader that leaves early, and an output that fills up.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using namespace varnok::cli_test;
namespace fs = std::filesystem;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kGiB = std::size_t{1} << 30;

// Peak resident memory allowed to a program streaming a gigabyte, whatever
// the length of its items: it holds one read buffer and one output buffer.
// Measured: about 3 MiB; holding the input would take 1024.
constexpr long kPeakKiB = 32L * 1024;

// A scratch folder per test.
class VarnokStress : public ::testing::Test {
 protected:
  void SetUp() override {
    // A program that stops reading must not end this one with SIGPIPE; the
    // programs under test get the default back when they start.
    std::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "varnok-stress-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  int Open(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0) ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
    return fd;
  }

  std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

TEST_F(VarnokStress, AGibibyteThroughPipesInBoundedMemory) {
  // Lines of every length up to 4 KiB, of every byte value but 0 (which
  // comes back as 0xFF), LF and CR.
  std::string pattern;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') pattern += static_cast<char>(b);
  }
  std::size_t sent = 0;
  std::size_t line = 0;
  PeakMemory peaks;
  ExpectRoundTripThroughPipes(
      [&](std::string& piece) {
        if (sent >= kGiB) return false;
        piece.clear();
        while (piece.size() < kMiB) {
          const std::size_t length = (line * 131) % 4096;
          for (std::size_t i = 0; i < length; ++i) piece += pattern[(line + i) % pattern.size()];
          piece += '\n';
          ++line;
        }
        sent += piece.size();
        return true;
      },
      &peaks);
  RecordProperty("input_MiB", static_cast<int>(sent / kMiB));
  RecordProperty("encoder_peak_KiB", static_cast<int>(peaks.encoderKiB));
  RecordProperty("decoder_peak_KiB", static_cast<int>(peaks.decoderKiB));
  EXPECT_LT(peaks.encoderKiB, kPeakKiB);
  EXPECT_LT(peaks.decoderKiB, kPeakKiB);
}

TEST_F(VarnokStress, ASingleGibibyteItemThroughEncodeAndDecodeInBoundedMemory) {
  // encode | decode by pipes, each process in 32 MiB.
  PeakMemory peaks;
  ExpectRoundTripThroughPipes(GibibyteItem(), &peaks);
  RecordProperty("encoder_peak_KiB", static_cast<int>(peaks.encoderKiB));
  RecordProperty("decoder_peak_KiB", static_cast<int>(peaks.decoderKiB));
  EXPECT_LT(peaks.encoderKiB, kPeakKiB);
  EXPECT_LT(peaks.decoderKiB, kPeakKiB);
}

TEST_F(VarnokStress, ACodePageItemThroughEncodeAndDecodeInBoundedMemory) {
  // One line of 256 MiB of Japanese text under cp932 (characters of one to
  // three UTF-8 bytes, one or two in the page), then its LF: each process
  // converts it piece by piece, in 32 MiB.
  const std::vector<std::string> characters = {"a", "\xE3\x81\x82", "\xEF\xBD\xB1", "\xE6\xBC\xA2"};
  std::string pattern;
  for (std::size_t i = 0; i < 4096; ++i) pattern += characters[(i * 7 + i / 5) % characters.size()];
  constexpr std::size_t kItem = std::size_t{256} << 20;
  std::size_t sent = 0;
  PeakMemory peaks;
  ExpectRoundTripThroughPipes(
      [&](std::string& piece) {
        if (sent >= kItem) return false;
        piece.clear();
        while (piece.size() < kMiB) piece += pattern;
        sent += piece.size();
        if (sent >= kItem) piece += '\n';
        return true;
      },
      &peaks, {"--codepage", "cp932"});
  RecordProperty("encoder_peak_KiB", static_cast<int>(peaks.encoderKiB));
  RecordProperty("decoder_peak_KiB", static_cast<int>(peaks.decoderKiB));
  EXPECT_LT(peaks.encoderKiB, kPeakKiB);
  EXPECT_LT(peaks.decoderKiB, kPeakKiB);
}

TEST_F(VarnokStress, AGibibyteFileIsStreamedInBoundedMemory) {
  // Sparse: 1024 lines of zero bytes, a few blocks on disk.
  constexpr std::size_t kLine = kMiB;
  const fs::path input = dir_ / "sparse";
  {
    const int fd = Open(input, O_WRONLY | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    for (std::size_t end = kLine; end <= kGiB; end += kLine) {
      ASSERT_EQ(::pwrite(fd, "\n", 1, static_cast<off_t>(end - 1)), 1) << std::strerror(errno);
    }
    ::close(fd);
  }
  const int in = Open(input, O_RDONLY);
  ASSERT_GE(in, 0);
  Pipe out;
  const pid_t pid = Spawn({"encode", "--empty-key"}, in, out.fds[1], -1);
  ::close(in);
  out.CloseWrite();
  ASSERT_GE(pid, 0);

  // Each line is the core's encoding of its zeros under the seed it shows.
  const std::string zeros(kLine - 1, '\0');
  std::string pending;
  std::size_t lines = 0;
  int wrong = 0;
  std::vector<char> buffer(kMiB);
  for (;;) {
    const ssize_t n = ::read(out.fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view got(pending.data() + start, end - start);
      const std::uint8_t seed = varnok::reference::SeedOf(got);
      if (got != varnok::EncodeTextWithSeed(zeros, "", seed) && ++wrong <= 3) {
        ADD_FAILURE() << "line " << lines + 1 << " is not the encoding of its text";
      }
      ++lines;
    }
    pending.erase(0, start);
  }
  rusage usage{};
  EXPECT_EQ(Wait(pid, &usage), 0);
  EXPECT_EQ(lines, kGiB / kLine);
  EXPECT_EQ(pending, "");
  EXPECT_EQ(wrong, 0);
  RecordProperty("peak_KiB", static_cast<int>(usage.ru_maxrss));
  EXPECT_LT(usage.ru_maxrss, kPeakKiB);
}

TEST_F(VarnokStress, BadLinesAmongAMillionGoodOnesLoseNone) {
  // Every 997th line is bad in one of the ways a seed pair can be; the
  // rest are the core's cipher texts of numbered lines.
  constexpr std::size_t kLines = 1000000;
  const std::vector<std::string> bad = {"", "ZZ00", "G", " 1", "\x80\x80"};
  Pipe in;
  Pipe out;
  const fs::path err = dir_ / "stderr";
  const int errFd = Open(err, O_WRONLY | O_CREAT | O_TRUNC);
  const pid_t pid = Spawn({"decode", "--empty-key"}, in.fds[0], out.fds[1], errFd);
  ::close(errFd);
  in.CloseRead();
  out.CloseWrite();
  ASSERT_GE(pid, 0);

  const auto text = [](std::size_t i) { return "line " + std::to_string(i); };
  std::string expectedErrors;
  std::thread writer([&] {
    std::string piece;
    for (std::size_t i = 0; i < kLines; ++i) {
      if (i % 997 == 0) {
        piece += bad[(i / 997) % bad.size()];
      } else {
        piece += varnok::EncodeTextWithSeed(text(i), "", static_cast<std::uint8_t>(i));
      }
      piece += i % 2 == 0 ? "\n" : "\r\n";
      if (piece.size() > std::size_t{64} * 1024 || i + 1 == kLines) {
        if (!WriteAll(in.fds[1], piece)) break;
        piece.clear();
      }
    }
    in.CloseWrite();
  });

  std::string output;
  std::vector<char> buffer(kMiB);
  for (;;) {
    const ssize_t n = ::read(out.fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer.data(), static_cast<std::size_t>(n));
  }
  writer.join();
  EXPECT_EQ(Wait(pid), 1);

  std::istringstream lines(output);
  std::size_t i = 0;
  int wrong = 0;
  for (std::string got; std::getline(lines, got); ++i) {
    const std::string want = i % 997 == 0 ? "" : text(i);
    if (got != want && ++wrong <= 3) ADD_FAILURE() << "line " << i + 1 << ": '" << got << "'";
  }
  EXPECT_EQ(i, kLines);
  EXPECT_EQ(wrong, 0);

  // One message per bad line, in order, naming it, for the first 100; then
  // how many more failed.
  std::istringstream messages(ReadFile(err));
  std::size_t count = 0;
  const std::size_t failed = (kLines + 996) / 997;
  for (std::string message; std::getline(messages, message); ++count) {
    const std::string expected = count < 100
                                     ? "varnok: line " + std::to_string(997 * count + 1) + ": '$"
                                     : "varnok: " + std::to_string(failed - 100) +
                                           " more item messages were not shown (" +
                                           std::to_string(failed) + " items failed in all)";
    if (!message.starts_with(expected) && ++wrong <= 3) ADD_FAILURE() << message;
  }
  EXPECT_EQ(count, 101U);
}

TEST_F(VarnokStress, AReaderThatTakesOneLineAndLeavesEndsTheRunQuietly) {
  // varnok ... | head -1, from a pipe and from a file.
  const fs::path file = dir_ / "input";
  {
    std::ofstream lines(file, std::ios::binary);
    for (int i = 0; i < 1000000; ++i) lines << "some text to encode " << i << '\n';
  }
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "pipe");
    Pipe feed;
    Pipe out;
    const fs::path err = dir_ / "stderr";
    const int errFd = Open(err, O_WRONLY | O_CREAT | O_TRUNC);
    const int in = fromFile ? Open(file, O_RDONLY) : feed.fds[0];
    const pid_t pid = Spawn({"encode", "--empty-key"}, in, out.fds[1], errFd);
    ::close(errFd);
    if (fromFile) ::close(in);
    feed.CloseRead();
    out.CloseWrite();
    ASSERT_GE(pid, 0);
    // The feeder goes on until the program stops reading.
    std::thread feeder([&] {
      const std::string piece(std::size_t{64} * 1024, 'x');
      std::string withBreaks = piece;
      for (std::size_t i = 99; i < withBreaks.size(); i += 100) withBreaks[i] = '\n';
      while (!fromFile && WriteAll(feed.fds[1], withBreaks)) {
      }
      feed.CloseWrite();
    });

    std::string first;
    char c = 0;
    while (::read(out.fds[0], &c, 1) == 1 && c != '\n') first += c;
    out.CloseRead();
    EXPECT_EQ(Wait(pid), 0);
    feeder.join();
    EXPECT_EQ(first.size(), fromFile ? 2 + 2 * std::string("some text to encode 0").size() : 200U);
    EXPECT_EQ(ReadFile(err), "");
  }
}

TEST_F(VarnokStress, AnOutputThatFillsUpMidwayIsReportedOnce) {
  // Far more than one output buffer: the write fails long before the end.
  const fs::path file = dir_ / "input";
  {
    std::ofstream lines(file, std::ios::binary);
    for (int i = 0; i < 1000000; ++i) lines << "some text to encode " << i << '\n';
  }
  for (const char* command : {"encode", "decode"}) {
    SCOPED_TRACE(command);
    const int in = Open(file, O_RDONLY);
    const int out = Open("/dev/full", O_WRONLY);
    const fs::path err = dir_ / "stderr";
    const int errFd = Open(err, O_WRONLY | O_CREAT | O_TRUNC);
    const pid_t pid = Spawn({command, "--empty-key"}, in, out, errFd);
    ::close(in);
    ::close(out);
    ::close(errFd);
    ASSERT_GE(pid, 0);
    EXPECT_EQ(Wait(pid), 2);
    const std::string messages = ReadFile(err);
    // decode also finds every line bad; the write error ends the run.
    EXPECT_TRUE(messages.ends_with("varnok: write error: No space left on device\n")) << messages;
    EXPECT_EQ(messages.find("write error"), messages.rfind("write error")) << messages;
  }
}

}  // namespace
