#include "writer.hpp"

#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "errors.hpp"

namespace varnok::tool {

LineWriter::LineWriter(int fd, std::size_t capacity)
    : fd_(fd),
      capacity_(capacity == 0 ? 1 : capacity),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

void LineWriter::WriteLine(std::string_view line) {
  if (line.size() < capacity_ - size_) {
    std::memcpy(buffer_.get() + size_, line.data(), line.size());
    size_ += line.size();
    buffer_[size_++] = '\n';
    return;
  }
  WriteThrough(line, true);
}

void LineWriter::Flush() {
  if (size_ > 0) WriteThrough({}, false);
}

void LineWriter::WriteThrough(std::string_view line, bool newline) {
  char lf = '\n';
  std::array<iovec, 3> parts = {{
      {buffer_.get(), size_},
      {const_cast<char*>(line.data()), line.size()},  // NOLINT: writev only reads it
      {&lf, newline ? std::size_t{1} : std::size_t{0}},
  }};
  size_ = 0;

  std::size_t first = 0;
  while (first < parts.size()) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    const ssize_t n = ::writev(fd_, &parts[first], static_cast<int>(parts.size() - first));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) throw BrokenPipe{};
      throw FatalError("write error: " + std::generic_category().message(errno));
    }
    if (n == 0) throw FatalError("write error: nothing could be written");
    auto done = static_cast<std::size_t>(n);
    while (first < parts.size() && done >= parts[first].iov_len) {
      done -= parts[first].iov_len;
      parts[first].iov_len = 0;
      ++first;
    }
    if (first < parts.size()) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
}

}  // namespace varnok::tool
