// Running the varnok program as a user runs it: its environment, its
// standard streams on files or pipes, and its exit status.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;  // NOLINT: POSIX declares it nowhere

// VARNOK_BINARY: the program under test, set by the build.
namespace varnok::cli_test {

// The child's environment: ours, with some names set or removed.
class Environment {
 public:
  Environment& Set(const std::string& name, const std::string& value) {
    changes_[name] = value;
    return *this;
  }
  Environment& Unset(const std::string& name) {
    changes_[name] = std::nullopt;
    return *this;
  }
  [[nodiscard]] std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!changes_.contains(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [name, value] : changes_) {
      if (value) entries.push_back(name + "=" + *value);
    }
    return entries;
  }

 private:
  std::map<std::string, std::optional<std::string>> changes_;
};

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts varnok with `args` on the given descriptors (-1: leave alone).
// Descriptors the test opens are close-on-exec, so the child holds only these.
inline pid_t Spawn(const std::vector<std::string>& args, int in, int out, int err,
                   const Environment& env = {}) {
  std::vector<std::string> argv = {VARNOK_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> envp = env.Entries();
  std::vector<char*> argvPointers = Pointers(argv);
  std::vector<char*> envpPointers = Pointers(envp);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, 1);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, 2);
  // The program must cope with SIGPIPE as a shell would leave it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, argvPointers.data(),
                             envpPointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

// The exit status, or 128 + the signal that ended the child; its resource
// use into `usage` when given.
inline int Wait(pid_t pid, rusage* usage = nullptr) {
  int status = 0;
  while (::wait4(pid, &status, 0, usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

struct Pipe {
  Pipe() {
    if (::pipe2(fds, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (fds[0] >= 0) ::close(fds[0]);
    fds[0] = -1;
  }
  void CloseWrite() {
    if (fds[1] >= 0) ::close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};  // NOLINT: the shape pipe2 fills
};

inline bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Peak resident memory of the two programs of a pipeline, in KiB.
struct PeakMemory {
  long encoderKiB = 0;
  long decoderKiB = 0;
};

// Pieces for ExpectRoundTripThroughPipes: one item of 1 GiB, every byte
// value but 0 (which comes back as 0xFF), LF and CR over and over, then its
// LF.
inline std::function<bool(std::string&)> GibibyteItem() {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kGiB = std::size_t{1} << 30;
  std::string pattern;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r') pattern += static_cast<char>(b);
  }
  return [pattern, sent = std::size_t{0}](std::string& piece) mutable {
    if (sent > kGiB) return false;
    piece.clear();
    while (piece.size() < kMiB && sent + piece.size() < kGiB) piece += pattern;
    if (sent + piece.size() > kGiB) piece.resize(kGiB - sent);
    sent += piece.size();
    if (sent == kGiB) {
      piece += '\n';
      ++sent;
    }
    return true;
  };
}

// encode | decode over pipes, fed and checked in pieces, so neither this test
// nor the tool needs the whole stream at once; `options` are given to both.
// Their peak memory into `peaks` when given.
inline void ExpectRoundTripThroughPipes(const std::function<bool(std::string&)>& nextPiece,
                                        PeakMemory* peaks = nullptr,
                                        const std::vector<std::string>& options = {}) {
  Pipe feed;
  Pipe middle;
  Pipe result;
  std::vector<std::string> encode = {"encode", "--empty-key"};
  std::vector<std::string> decode = {"decode", "--empty-key"};
  encode.insert(encode.end(), options.begin(), options.end());
  decode.insert(decode.end(), options.begin(), options.end());
  const pid_t encoder = Spawn(encode, feed.fds[0], middle.fds[1], -1);
  const pid_t decoder = Spawn(decode, middle.fds[0], result.fds[1], -1);
  ASSERT_GE(encoder, 0);
  ASSERT_GE(decoder, 0);
  feed.CloseRead();
  middle.CloseRead();
  middle.CloseWrite();
  result.CloseWrite();

  std::string expected;  // sent; its first `seen` bytes have come back
  std::size_t seen = 0;
  std::mutex lock;
  std::thread writer([&] {
    std::string piece;
    while (nextPiece(piece)) {
      {
        const std::lock_guard<std::mutex> guard(lock);
        if (seen > (1 << 22)) {
          expected.erase(0, seen);
          seen = 0;
        }
        expected += piece;
      }
      if (!WriteAll(feed.fds[1], piece)) break;
    }
    feed.CloseWrite();
  });

  std::vector<char> buffer(1 << 20);
  std::size_t received = 0;
  bool same = true;
  for (;;) {
    const ssize_t n = ::read(result.fds[0], buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::lock_guard<std::mutex> guard(lock);
    const auto size = static_cast<std::size_t>(n);
    if (same &&
        (expected.size() - seen < size || expected.compare(seen, size, buffer.data(), size) != 0)) {
      same = false;
      ADD_FAILURE() << "output differs from input near byte " << received;
    }
    seen += size;
    received += size;
  }
  writer.join();
  rusage encoderUsage{};
  rusage decoderUsage{};
  EXPECT_EQ(Wait(encoder, &encoderUsage), 0);
  EXPECT_EQ(Wait(decoder, &decoderUsage), 0);
  if (peaks != nullptr) *peaks = {encoderUsage.ru_maxrss, decoderUsage.ru_maxrss};
  EXPECT_TRUE(same);
  EXPECT_EQ(expected.size(), seen) << "output ended early, after " << received << " bytes";
}

}  // namespace varnok::cli_test
