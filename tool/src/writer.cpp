/*
 * Collects lines in a fixed buffer; one that doesn't fit goes out together with the buffer in a
 * gathered write, uncopied. Destruction writes nothing, so the caller must end with Flush.
 */
#include "writer.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "errors.hpp"
#include "system.hpp"

namespace varnok::tool {

LineWriter::LineWriter(int fd, std::size_t capacity)
    : fd_(fd),
      capacity_(capacity == 0 ? 1 : capacity),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

void LineWriter::WriteLine(std::string_view line) {
  // Strictly less, to leave room for the LF: with 3 bytes free, a 2-byte line is queued and a
  // 3-byte one written through.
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
  std::array<std::string_view, 3> parts = {
      std::string_view(buffer_.get(), size_),
      line,
      newline ? std::string_view("\n") : std::string_view(),
  };
  // The views in `parts` still cover the queued bytes. If a write throws, they are dropped, not
  // sent again by a later Flush.
  size_ = 0;

  std::size_t first = 0;
  while (first < parts.size()) {
    if (parts[first].empty()) {
      ++first;
      continue;
    }
    const long n = sys::Write(fd_, std::span(parts).subspan(first));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) throw BrokenPipe{};
      throw FatalError("write error: " + std::generic_category().message(errno));
    }
    if (n == 0) throw FatalError("write error: nothing could be written");
    auto done = static_cast<std::size_t>(n);
    // Steps past what went out: with parts of 5, 3 and 1 bytes and 6 written, the second keeps its
    // last 2.
    while (first < parts.size() && done >= parts[first].size()) {
      done -= parts[first].size();
      parts[first] = {};
      ++first;
    }
    if (first < parts.size()) parts[first].remove_prefix(done);
  }
}

}  // namespace varnok::tool
