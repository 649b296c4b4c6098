// Splitting a byte stream into items, each handed out in pieces, in
// constant memory whatever the length of an item.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "byte_search.hpp"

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

// A file descriptor, read through sys::Read and retried on EINTR.
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) noexcept : fd_(fd) {}
  std::size_t Read(std::span<char> into) override;

 private:
  int fd_;
};

// Items end at a separator byte: LF (a CR just before it is dropped with it)
// or, for NUL-separated input, a zero byte (no CR is dropped). Bytes after
// the last separator form one more item; an empty stream has no items.
// Every other byte, a zero byte or a lone CR included, is an item byte.
class ItemReader {
 public:
  static constexpr std::size_t kDefaultChunk = std::size_t{64} << 10;

  // One piece of an item; `last` when it ends the item.
  struct Piece {
    std::string_view bytes;
    bool last = false;
  };

  // `separator` is '\n' or '\0'. Holds one buffer of `chunk` bytes (at
  // least 4), the most a piece can be.
  ItemReader(ByteSource& source, char separator, std::size_t chunk = kDefaultChunk);

  // The next piece of the current item, or of the next item after a last
  // piece; nullopt at the end of the stream, and from then on. An item may
  // come in one piece or many; the pieces' bytes, in order, are the item.
  // The view stays valid until the next call. Throws FatalError on a read
  // error.
  [[nodiscard]] std::optional<Piece> Next() {
    // An item that is all in the buffer, the common case, costs one search.
    if (begin_ < end_) {
      const char* bytes = buffer_.get() + begin_;
      if (const char* found = FindByte(bytes, end_ - begin_, separator_)) {
        auto length = static_cast<std::size_t>(found - bytes);
        begin_ += length + 1;
        if (separator_ == '\n' && length > 0 && bytes[length - 1] == '\r') --length;
        inItem_ = false;
        return Piece{{bytes, length}, true};
      }
    }
    return NextFromMore();
  }

 private:
  // Next() for a piece that needs more input or ends the stream.
  [[nodiscard]] std::optional<Piece> NextFromMore();

  // Moves the unread bytes to the front and reads more after them.
  void Refill();

  ByteSource& source_;
  char separator_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;  // first byte not yet handed out
  std::size_t end_ = 0;    // end of the bytes read
  bool atEnd_ = false;
  bool inItem_ = false;  // some of the current item has been handed out
};

}  // namespace varnok::tool
