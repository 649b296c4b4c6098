#include "key_source.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "errors.hpp"
#include "escape.hpp"

namespace varnok::tool {
namespace {

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

std::string ReadKeyFile(std::string_view path) {
  const std::string name(path);
  const auto failure = [&](int error) {
    return FatalError("cannot read key file '" + Escape(path) +
                      "': " + std::generic_category().message(error));
  };
  const Fd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw failure(errno);

  std::string bytes(kMaxKeyFileSize + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const ssize_t n = ::read(fd.Get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw failure(errno);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxKeyFileSize) {
    throw FatalError("key file '" + Escape(path) + "' is larger than " +
                     std::to_string(kMaxKeyFileSize) + " bytes");
  }
  bytes.resize(StripOneNewline({bytes.data(), size}).size());
  if (bytes.empty()) {
    throw FatalError("key file '" + Escape(path) +
                     "' is empty; use --empty-key to use the fallback key on purpose");
  }
  return bytes;
}

std::string ReadKeyEnv(std::string_view variable) {
  const std::string name(variable);
  const char* value = std::getenv(name.c_str());  // NOLINT(concurrency-mt-unsafe): one thread
  if (value == nullptr) {
    throw FatalError("environment variable '" + Escape(variable) + "' is not set");
  }
  if (*value == '\0') {
    throw FatalError("environment variable '" + Escape(variable) +
                     "' is empty; use --empty-key to use the fallback key on purpose");
  }
  return value;
}

}  // namespace

std::string_view StripOneNewline(std::string_view bytes) noexcept {
  if (bytes.ends_with("\r\n")) return bytes.substr(0, bytes.size() - 2);
  if (bytes.ends_with('\n')) return bytes.substr(0, bytes.size() - 1);
  return bytes;
}

std::string LoadKey(const KeySpec& source) {
  switch (source.kind) {
    case KeyKind::kFile:
      return ReadKeyFile(source.value);
    case KeyKind::kEnv:
      return ReadKeyEnv(source.value);
    case KeyKind::kEmpty:
      break;
  }
  return {};
}

}  // namespace varnok::tool
