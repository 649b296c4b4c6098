/*
 * Loads the key from a file or an environment variable, or gives the empty key when that is asked
 * for. File content must fit a size limit, then loses a leading byte order mark and one final
 * newline before it is tested for emptiness; a variable's value is taken as it is. An empty key
 * from either source is an error that names the option for the fallback key, so it cannot be used
 * by accident.
 */
#include "key_source.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "errors.hpp"
#include "system.hpp"
#include "varnok/cipher.hpp"

namespace varnok::tool {
namespace {

// Closes the descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) noexcept : fd_(fd) {}
  // A second owner would close the same descriptor twice, so neither copies nor moves exist.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&&) = delete;
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) sys::Close(fd_);
  }
  [[nodiscard]] int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

LoadedKey ReadKeyFile(std::string_view path, std::string_view emptyKeyOption, int itemsFd) {
  // Takes the error number as an argument, so errno is read before building the message can change
  // it.
  const auto failure = [&](int error) {
    return FatalError("cannot read key file '" + EscapeForMessage(path) +
                      "': " + std::generic_category().message(error));
  };
  const Fd fd(sys::OpenForReading(path));
  if (fd.Get() < 0) throw failure(errno);
  // Tested before the first read, which could otherwise use up items. A negative itemsFd skips the
  // test.
  if (itemsFd >= 0 && sys::SameFile(fd.Get(), itemsFd)) {
    throw UsageError("key file '" + EscapeForMessage(path) +
                     "' is the standard input, which holds the items; give the items as "
                     "arguments to read a key from it");
  }

  // The one byte beyond the limit tells a file of exactly kMaxKeyFileSize bytes from a longer one
  // without reading the rest.
  std::string bytes(kMaxKeyFileSize + 1, '\0');
  std::size_t size = 0;
  while (size < bytes.size()) {
    const long n = sys::Read(fd.Get(), std::span<char>(bytes).subspan(size));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw failure(errno);
    }
    // A read may return less than was asked for, so only 0 ends the file.
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxKeyFileSize) {
    throw FatalError("key file '" + EscapeForMessage(path) + "' is larger than " +
                     std::to_string(kMaxKeyFileSize) + " bytes");
  }
  const std::string_view whole(bytes.data(), size);
  const std::string_view unmarked = StripByteOrderMark(whole);
  // Only one newline goes: "abc\n\n" keeps its first. A file with just a mark and a newline counts
  // as empty.
  const std::string_view key = StripOneNewline(unmarked);
  if (key.empty()) {
    throw FatalError("key file '" + EscapeForMessage(path) + "' is empty; use " +
                     std::string(emptyKeyOption) + " to use the fallback key on purpose");
  }
  // The key is copied because the views point into bytes, which dies on return.
  return {std::string(key), unmarked.size() != whole.size()};
}

std::string ReadKeyEnv(std::string_view variable, std::string_view emptyKeyOption) {
  std::optional<std::string> value = sys::Environment(variable);
  if (!value) {
    throw FatalError("environment variable '" + EscapeForMessage(variable) + "' is not set");
  }
  if (value->empty()) {
    throw FatalError("environment variable '" + EscapeForMessage(variable) + "' is empty; use " +
                     std::string(emptyKeyOption) + " to use the fallback key on purpose");
  }
  return std::move(*value);
}

}  // namespace

std::string_view StripOneNewline(std::string_view bytes) noexcept {
  // Tested first, since "\r\n" also ends with "\n" and the other branch would leave the CR in the
  // key.
  if (bytes.ends_with("\r\n")) return bytes.substr(0, bytes.size() - 2);
  if (bytes.ends_with('\n')) return bytes.substr(0, bytes.size() - 1);
  return bytes;
}

std::string_view StripByteOrderMark(std::string_view bytes) noexcept {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return bytes.starts_with(kMark) ? bytes.substr(kMark.size()) : bytes;
}

LoadedKey LoadKey(const KeySpec& source, std::string_view emptyKeyOption, int itemsFd) {
  switch (source.kind) {
    case KeyKind::kFile:
      return ReadKeyFile(source.value, emptyKeyOption, itemsFd);
    case KeyKind::kEnv:
      return {ReadKeyEnv(source.value, emptyKeyOption), false};
    case KeyKind::kEmpty:
      break;
  }
  return {};
}

}  // namespace varnok::tool
