/*
 * Moves queued bytes from one fixed buffer to a descriptor. When Reserve runs short, MakeRoom
 * picks one of the two flushes; both end in WriteAll, which loops until every byte is taken or
 * throws.
 */
#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "errors.hpp"
#include "system.hpp"

namespace varnok::tool {

// A capacity of zero becomes one, or the loop in Write would never advance.
Output::Output(int fd, std::size_t capacity)
    : fd_(fd),
      capacity_(std::max<std::size_t>(capacity, 1)),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

void Output::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), capacity_);
    std::memcpy(Reserve(n), bytes.data(), n);
    Commit(n);
    bytes.remove_prefix(n);
  }
}

void Output::FlushComplete() {
  if (itemStart_ == 0) return;
  WriteAll(fd_, {buffer_.get(), itemStart_});
  std::memmove(buffer_.get(), buffer_.get() + itemStart_, size_ - itemStart_);
  size_ -= itemStart_;
  itemStart_ = 0;
}

void Output::Flush() {
  if (size_ > itemStart_) itemSpilled_ = true;
  // Emptied before writing, so that a throw cannot leave these bytes queued to go out twice.
  const std::size_t size = std::exchange(size_, 0);
  itemStart_ = 0;
  WriteAll(fd_, {buffer_.get(), size});
}

// Needs n <= capacity_, or the subtraction wraps. With capacity 10, size_ 9 and itemStart_ 6,
// asking for 5 keeps the item's 3 bytes (3 <= 5); asking for 8 sends everything (3 > 2).
void Output::MakeRoom(std::size_t n) {
  // Keep the item in progress back if it and the room asked for fit.
  if (itemStart_ > 0 && size_ - itemStart_ <= capacity_ - n) {
    FlushComplete();
  } else {
    Flush();
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const long n = sys::Write(fd, {&bytes, 1});
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) throw BrokenPipe{};
      throw FatalError("write error: " + std::generic_category().message(errno));
    }
    // Retrying on zero could loop forever.
    if (n == 0) throw FatalError("write error: nothing could be written");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace varnok::tool
