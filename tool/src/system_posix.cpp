/*
 * Wraps POSIX calls for descriptors, files, signals and the environment, mostly passing failures
 * on as a return value with the reason in errno. Functions that must copy a path to terminate it
 * turn a failed allocation into ENOMEM where they are noexcept. A file can be replaced through
 * CreateBeside, writes to its descriptor, then Replace, or Remove to give up. CleanUpOnInterrupt
 * records the two names in one process-wide Cleanup, from which OnInterrupt finishes or removes
 * the temporary if a signal ends the run. NoCleanUpOnInterrupt withdraws that record, and
 * InterruptsHeld delays the signals around such steps.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "system.hpp"

namespace varnok::tool::sys {

long Read(int fd, std::span<char> into) noexcept { return ::read(fd, into.data(), into.size()); }

long Write(int fd, std::span<const std::string_view> parts) noexcept {
  std::array<iovec, 8> vectors{};
  // Parts beyond the eighth are neither written nor counted in the result, so the caller must go
  // by the returned byte count, which can also fall short within a part.
  const std::size_t count = std::min(parts.size(), vectors.size());
  for (std::size_t i = 0; i < count; ++i) {
    // writev only reads the bytes.
    vectors[i] = {const_cast<char*>(parts[i].data()), parts[i].size()};  // NOLINT
  }
  return ::writev(fd, vectors.data(), static_cast<int>(count));
}

int OpenForReading(std::string_view path) noexcept {
  try {
    const std::string name(path);
    return ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } catch (...) {  // the name's copy could not be made
    errno = ENOMEM;
    return -1;
  }
}

void Close(int fd) noexcept { ::close(fd); }

bool SameFile(int a, int b) noexcept {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

namespace {

FileFacts FactsFrom(const struct stat& facts) noexcept {
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  return {static_cast<std::uint64_t>(facts.st_dev), static_cast<std::uint64_t>(facts.st_ino),
          S_ISREG(facts.st_mode), S_ISDIR(facts.st_mode),
          static_cast<unsigned>(facts.st_mode & 07777U)};
}

// The signals that end a run, and what the cleanup after one must know. A
// signal handler can reach nothing else, so this is state of the process;
// only the thread that sets up a run changes it, with the signals held.
constexpr std::array kInterrupts = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

struct Cleanup {
  volatile std::sig_atomic_t armed = 0;
  bool keep = false;
  // Tells whether `before` holds real actions; restoring without it would install zeroed ones.
  bool installed = false;
  // Fixed arrays, filled beforehand, because a signal handler must not allocate.
  std::array<char, PATH_MAX + 1> temporary{};
  std::array<char, PATH_MAX + 1> target{};
  std::array<struct sigaction, kInterrupts.size()> before{};
};
Cleanup cleanup;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): see above

extern "C" void OnInterrupt(int signal) {
  const int saved = errno;
  if (cleanup.armed != 0) {
    if (cleanup.keep) {
      (void)::rename(cleanup.temporary.data(), cleanup.target.data());
    } else {
      (void)::unlink(cleanup.temporary.data());
    }
    // Cleared so that the names are acted on once.
    cleanup.armed = 0;
  }
  // Die of the signal itself, as the parent expects; it is delivered as
  // soon as the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  (void)::sigaction(signal, &fallback, nullptr);
  (void)::raise(signal);
  // Still reached after raise: the signal is blocked while its own handler runs and stays pending
  // until the return.
  errno = saved;
}

bool CopyName(std::string_view name, std::array<char, PATH_MAX + 1>& into) noexcept {
  // Equality is refused too, since the terminator needs a byte: with a PATH_MAX of 4096 the array
  // has 4097, and the longest name is 4096.
  if (name.size() >= into.size()) return false;
  std::memcpy(into.data(), name.data(), name.size());
  into[name.size()] = '\0';
  return true;
}

sigset_t InterruptSet() noexcept {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterrupts) sigaddset(&set, signal);
  return set;
}

}  // namespace

std::optional<FileFacts> FactsOf(int fd) noexcept {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0) return std::nullopt;
  return FactsFrom(facts);
}

std::optional<FileFacts> FactsOf(std::string_view path) noexcept {
  try {
    const std::string name(path);
    struct stat facts {};
    if (::stat(name.c_str(), &facts) != 0) return std::nullopt;
    return FactsFrom(facts);
  } catch (...) {
    errno = ENOMEM;
    return std::nullopt;
  }
}

std::string Resolved(std::string_view path) {
  const std::string name(path);
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(name.c_str(), nullptr),
                                                         &std::free);
  // A path that cannot be resolved, such as one that does not exist yet, comes back as given.
  return real ? std::string(real.get()) : name;
}

// Creates a new file in the target's own folder, where a rename onto the target normally stays
// within one file system. For "out/a.txt" the folder is "out/", the base "a.txt", and `name`
// becomes "out/.a.txt.", eight characters from the salt, then ".tmp". `name` may be changed even
// when the call fails.
int CreateBeside(std::string_view target, std::optional<unsigned> mode,
                 std::string& name) noexcept {
  try {
    const std::size_t slash = target.rfind('/');
    const std::string folder(slash == std::string_view::npos ? "" : target.substr(0, slash + 1));
    const std::string base(slash == std::string_view::npos ? target : target.substr(slash + 1));
    // The name only has to be new; O_EXCL makes sure it is.
    auto salt =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    salt ^= static_cast<std::uint64_t>(::getpid()) << 32U;
    for (int attempt = 0; attempt < 100; ++attempt) {
      salt = salt * 6364136223846793005ULL + 1442695040888963407ULL;
      std::array<char, 8> tag{};
      for (std::size_t i = 0; i < tag.size(); ++i) {
        tag[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[(salt >> (8 * i)) % 36];
      }
      name = folder;
      name += '.';
      name += base;
      name += '.';
      name += std::string_view(tag.data(), tag.size());
      name += ".tmp";
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        // The 0666 at creation is cut down by the umask; fchmod is not, so a given mode is set
        // exactly.
        if (mode && ::fchmod(fd, *mode) != 0) {
          const int saved = errno;
          (void)::close(fd);
          (void)::unlink(name.c_str());
          errno = saved;
          return -1;
        }
        return fd;
      }
      // Only a name already taken is worth another salt. After 100 such clashes errno is still
      // EEXIST.
      if (errno != EEXIST) return -1;
    }
    return -1;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int OpenForWriting(std::string_view path) noexcept {
  try {
    const std::string name(path);
    // Without O_CREAT a missing file is an error; an existing one is emptied at once.
    return ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

// Unlike Close, hands back the result, as some file systems report a failed write only here.
int CloseChecked(int fd) noexcept { return ::close(fd); }

int Replace(std::string_view from, std::string_view to) noexcept {
  try {
    return ::rename(std::string(from).c_str(), std::string(to).c_str());
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int Remove(std::string_view path) noexcept {
  try {
    return ::unlink(std::string(path).c_str());
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

// Must be paired with NoCleanUpOnInterrupt: a second call in between would save OnInterrupt itself
// as the earlier action.
void CleanUpOnInterrupt(std::string_view temporary, std::string_view target, bool keep) noexcept {
  if (!CopyName(temporary, cleanup.temporary) || !CopyName(target, cleanup.target)) return;
  cleanup.keep = keep;
  for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Holds the other interrupts during the handler, so that two cleanups cannot overlap.
    for (const int signal : kInterrupts) sigaddset(&action.sa_mask, signal);
    (void)::sigaction(kInterrupts[i], nullptr, &cleanup.before[i]);
    // nohup and the like ignore a signal on purpose; SIGPIPE the tool
    // ignores itself, to see a closed output as an error.
    if (cleanup.before[i].sa_handler == SIG_IGN && kInterrupts[i] != SIGPIPE) continue;
    (void)::sigaction(kInterrupts[i], &action, nullptr);
  }
  cleanup.installed = true;
  // Armed last, when both names and `keep` are complete.
  cleanup.armed = 1;
}

void NoCleanUpOnInterrupt() noexcept {
  // Disarmed before the actions are restored, so a signal arriving midway no longer touches the
  // files.
  cleanup.armed = 0;
  if (!cleanup.installed) return;
  cleanup.installed = false;
  for (std::size_t i = 0; i < kInterrupts.size(); ++i) {
    (void)::sigaction(kInterrupts[i], &cleanup.before[i], nullptr);
  }
}

InterruptsHeld::InterruptsHeld() noexcept {
  // Blocked signals are not lost: they stay pending and arrive when the destructor unblocks them.
  // The mask belongs to the calling thread alone.
  const sigset_t set = InterruptSet();
  (void)::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptsHeld::~InterruptsHeld() {
  // Unblocks whatever the mask was before, so these objects must not be nested.
  const sigset_t set = InterruptSet();
  (void)::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

std::optional<std::string> Environment(std::string_view name) {
  const std::string variable(name);
  const char* value = std::getenv(variable.c_str());  // NOLINT(concurrency-mt-unsafe): one thread
  if (value == nullptr) return std::nullopt;
  // Copied into a string; a variable set to nothing gives an empty string, not nullopt.
  return value;
}

// Returns 0 once the pipe is empty, -1 if the reader left with bytes unread, 2 when `most`
// milliseconds have passed, and 1 where it cannot tell, as for anything but a pipe.
int WaitForReader(int fd, int most) noexcept {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0 || !S_ISFIFO(facts.st_mode)) return 1;
  // A pipe tells how much it holds but not when it empties: look again,
  // less often the longer it takes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(most);
  std::chrono::microseconds pause{50};
  for (;;) {
    int unread = 0;
    if (::ioctl(fd, FIONREAD, &unread) != 0) return 1;
    if (unread == 0) return 0;  // taken, even if the reader has gone since
    pollfd gone{fd, POLLOUT, 0};
    // Zero timeout: only asks. POLLERR on the writing end means no reader is left.
    if (::poll(&gone, 1, 0) > 0 && (gone.revents & POLLERR) != 0) return -1;
    if (std::chrono::steady_clock::now() >= end) return 2;
    std::this_thread::sleep_for(pause);
    // Doubles from 50 microseconds up to 12800, then stays at 20000, so the wait can overrun
    // `most` by about one pause.
    pause = std::min(2 * pause, std::chrono::microseconds{20000});
  }
}

}  // namespace varnok::tool::sys
