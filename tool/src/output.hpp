// Buffered output of results, written out in large blocks, with the result
// of the item in progress kept back until it is complete where it fits.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace varnok::tool {

// The reader of our output has gone away (EPIPE): stop quietly.
struct BrokenPipe {};

// Writes all of `bytes` to `fd`, unbuffered. Throws BrokenPipe on EPIPE and
// FatalError on any other write error.
void WriteAll(int fd, std::string_view bytes);

// Writes to a file descriptor through one buffer. The bytes of the item in
// progress (since BeginItem) stay in the buffer as long as they fit, so that
// a failing item can take back what it wrote; only a result larger than
// the buffer goes out in part before it is complete.
//
// Write errors throw BrokenPipe on EPIPE and FatalError otherwise.
class Output {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{256} << 10;

  explicit Output(int fd, std::size_t capacity = kDefaultCapacity);

  // Room for at least `n` bytes (n <= Capacity()), to be filled and then
  // taken with Commit. Writes out queued bytes first when needed.
  [[nodiscard]] char* Reserve(std::size_t n) {
    if (capacity_ - size_ < n) MakeRoom(n);
    return buffer_.get() + size_;
  }
  // Takes the first `n` bytes of the last Reserve.
  void Commit(std::size_t n) noexcept { size_ += n; }

  void Put(char c) {
    *Reserve(1) = c;
    ++size_;
  }
  // Queues `bytes` of any length.
  void Write(std::string_view bytes);

  [[nodiscard]] std::size_t Capacity() const noexcept { return capacity_; }

  // The bytes from here on belong to one item.
  void BeginItem() noexcept {
    itemStart_ = size_;
    itemSpilled_ = false;
  }
  // The item is complete: its bytes may go out with the rest.
  void EndItem() noexcept { itemStart_ = size_; }
  // Takes back what the item in progress has queued and returns true, or,
  // when part of it has already been written out, returns false.
  bool DropItem() noexcept {
    if (itemSpilled_) return false;
    size_ = itemStart_;
    return true;
  }

  // Whether the item in progress has queued exactly `bytes`, none of it
  // written out yet.
  [[nodiscard]] bool ItemIs(std::string_view bytes) const noexcept {
    return !itemSpilled_ &&
           std::string_view(buffer_.get() + itemStart_, size_ - itemStart_) == bytes;
  }

  // The bytes queued and not yet written out, and taking them back: an
  // Output on descriptor -1 is a buffer in memory, for results that stay
  // within its capacity.
  [[nodiscard]] std::string_view Queued() const noexcept { return {buffer_.get(), size_}; }
  void Discard() noexcept {
    size_ = 0;
    itemStart_ = 0;
    itemSpilled_ = false;
  }

  // Writes out the complete items, before the program waits on input or
  // reports an error, so that what it has done so far is seen.
  void FlushComplete();
  // Writes out everything.
  void Flush();

 private:
  void MakeRoom(std::size_t n);

  int fd_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t itemStart_ = 0;  // bytes before this belong to complete items
  bool itemSpilled_ = false;   // part of the item in progress is written out
};

}  // namespace varnok::tool
