// Splitting a byte stream into lines in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace varnok::tool {

// Where the bytes come from.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  // Fills a prefix of `into` (which is never empty) and returns its length;
  // 0 means the end of the stream. Throws FatalError on a read error.
  virtual std::size_t Read(std::span<char> into) = 0;

 protected:
  ByteSource(ByteSource&&) = default;
  ByteSource& operator=(ByteSource&&) = default;
};

// A file descriptor, read with read(2) and retried on EINTR.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) noexcept : fd_(fd) {}
  std::size_t Read(std::span<char> into) override;

 private:
  int fd_;
};

// Splits the next line off the front of `rest`, ending as LineReader's
// lines end; nullopt once `rest` is empty.
[[nodiscard]] std::optional<std::string_view> TakeLine(std::string_view& rest) noexcept;

// Yields lines one at a time. A line ends at LF; a CR just before the LF is
// dropped with it; bytes after the last LF form one more line. Zero bytes are
// ordinary line bytes. Memory stays near the longest line plus one chunk.
class LineReader {
 public:
  static constexpr std::size_t kDefaultChunk = std::size_t{1} << 20;

  explicit LineReader(ByteSource& source, std::size_t chunk = kDefaultChunk);

  // The next line without its ending, or nullopt at the end of the stream.
  // The view stays valid until the next call.
  // Throws FatalError on a read error, std::bad_alloc when a line does not
  // fit in memory.
  [[nodiscard]] std::optional<std::string_view> Next();

 private:
  // Reads more bytes after end_, making room first. False at the end.
  bool Refill();

  struct Free {
    void operator()(char* p) const noexcept;
  };

  ByteSource& source_;
  std::size_t chunk_;
  // Grown with realloc, which for large blocks remaps pages instead of
  // copying them.
  std::unique_ptr<char, Free> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;    // first byte of the line being assembled
  std::size_t scanned_ = 0;  // bytes before this hold no LF
  std::size_t end_ = 0;      // end of the bytes read
  bool atEnd_ = false;
};

}  // namespace varnok::tool
