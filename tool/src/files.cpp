#include "files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "errors.hpp"
#include "system.hpp"
#include "varnok/cipher.hpp"

namespace varnok::tool {
namespace {

std::string Quoted(std::string_view text) {
  std::string quoted = EscapeForMessage(text);
  quoted.insert(quoted.begin(), '\'');
  quoted.push_back('\'');
  return quoted;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

}  // namespace

InputFiles::InputFiles(std::span<const std::string_view> names, int in, char separator)
    : in_(in), separator_(separator), last_(separator) {
  files_.reserve(names.size());
  for (const std::string_view name : names) {
    if (name == "-") {
      files_.push_back({name, in});
      continue;
    }
    const int fd = sys::OpenForReading(name);
    if (fd < 0) {
      throw FatalError("cannot read input file " + Quoted(name) + ": " + ErrorText(errno));
    }
    files_.push_back({name, fd});
    if (const auto facts = sys::FactsOf(fd); facts && facts->folder) {
      throw FatalError("cannot read input file " + Quoted(name) + ": " + ErrorText(EISDIR));
    }
  }
}

InputFiles::~InputFiles() {
  for (const File& file : files_) {
    if (file.fd != in_) sys::Close(file.fd);
  }
}

std::size_t InputFiles::Read(std::span<char> into) {
  for (;;) {
    if (!pending_.empty()) {
      const std::size_t n = std::min(pending_.size(), into.size());
      std::memcpy(into.data(), pending_.data(), n);
      pending_.remove_prefix(n);
      return n;
    }
    if (current_ == files_.size()) return 0;
    const File& file = files_[current_];
    const long n = sys::Read(file.fd, into);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Standard input's message is the one it has always had.
      if (file.fd == in_) throw FatalError("read error: " + ErrorText(errno));
      throw FatalError("cannot read input file " + Quoted(file.name) + ": " + ErrorText(errno));
    }
    if (n > 0) {
      last_ = into[static_cast<std::size_t>(n) - 1];
      return static_cast<std::size_t>(n);
    }
    // A file's last item ends with it. After a lone CR, the CR stays part
    // of the item: only the CR just before an LF goes with it.
    if (++current_ < files_.size() && last_ != separator_) {
      static constexpr std::string_view kEnds("\r\n\0", 3);
      pending_ = separator_ == '\0' ? kEnds.substr(2, 1)
                 : last_ == '\r'    ? kEnds.substr(0, 2)
                                    : kEnds.substr(1, 1);
    }
    last_ = separator_;
  }
}

int InputFiles::Descriptor() const noexcept { return files_.size() == 1 ? files_[0].fd : -1; }

bool InputFiles::ReadsStandardInput() const noexcept {
  return std::any_of(files_.begin(), files_.end(), [&](const File& f) { return f.fd == in_; });
}

OutputFile::OutputFile(std::string_view target, bool keepPartial, std::span<const Protected> inputs)
    : shown_(target), target_(sys::Resolved(target)), keep_(keepPartial) {
  const std::string name = Quoted(target);
  const std::optional<sys::FileFacts> facts = sys::FactsOf(target_);
  if (facts && facts->folder) {
    throw FatalError("cannot write output file " + name + ": " + ErrorText(EISDIR));
  }
  if (facts && !facts->regular) {
    fd_ = sys::OpenForWriting(target_);
    if (fd_ < 0) throw FatalError("cannot write output file " + name + ": " + ErrorText(errno));
    return;
  }
  if (facts) {
    for (const Protected& input : inputs) {
      if (input.facts && input.facts->Same(*facts)) {
        throw FatalError("the output file " + name + " is the " + input.what +
                         ": write the output to another file");
      }
    }
  }
  sys::InterruptsHeld held;
  fd_ = sys::CreateBeside(target_, facts ? facts->mode : std::nullopt, temporary_);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.clear();
    throw FatalError("cannot write output file " + name + ": " + ErrorText(error));
  }
  sys::CleanUpOnInterrupt(temporary_, target_, keep_);
}

void OutputFile::Commit() {
  if (fd_ < 0) return;
  const std::string name = Quoted(shown_);
  sys::InterruptsHeld held;
  const int closed = sys::CloseChecked(fd_);
  const int closeError = errno;
  fd_ = -1;
  if (temporary_.empty()) {
    if (closed != 0) throw FatalError("write error: " + ErrorText(closeError));
    return;
  }
  std::optional<std::string> failure;
  if (closed != 0) {
    failure = "write error: " + ErrorText(closeError);
  } else if (sys::Replace(temporary_, target_) != 0) {
    failure = "cannot write output file " + name + ": " + ErrorText(errno);
  }
  if (failure) (void)sys::Remove(temporary_);
  temporary_.clear();
  sys::NoCleanUpOnInterrupt();
  if (failure) throw FatalError(*failure);
}

void OutputFile::Abandon() noexcept {
  if (fd_ < 0) return;
  sys::InterruptsHeld held;
  (void)sys::CloseChecked(fd_);
  fd_ = -1;
  if (temporary_.empty()) return;
  if (!keep_ || sys::Replace(temporary_, target_) != 0) (void)sys::Remove(temporary_);
  temporary_.clear();
  sys::NoCleanUpOnInterrupt();
}

std::optional<std::string> FileNameHint(std::string_view argument) {
  if (argument.empty() || CheckCanonical(argument).Canonical()) return std::nullopt;
  const std::optional<sys::FileFacts> facts = sys::FactsOf(argument);
  if (!facts || facts->folder) return std::nullopt;
  return "a file of that name exists: use -i FILE to read it";
}

}  // namespace varnok::tool
