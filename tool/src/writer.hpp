// Buffered output of result lines in large writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace varnok::tool {

// The reader of our output has gone away (EPIPE): stop quietly.
struct BrokenPipe {};

// Writes lines to a file descriptor, gathering small ones into one buffer and
// writing a line larger than the buffer straight from its own memory.
class LineWriter {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

  explicit LineWriter(int fd, std::size_t capacity = kDefaultCapacity);

  // Queues `line` and a LF. Throws BrokenPipe on EPIPE, FatalError on any
  // other write error.
  void WriteLine(std::string_view line);

  // Writes out everything queued. Throws as WriteLine does.
  void Flush();

 private:
  // Writes the buffer, then `line` and (if `newline`) a LF, with as few
  // system calls as the kernel allows.
  void WriteThrough(std::string_view line, bool newline);

  int fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
};

}  // namespace varnok::tool
