#include "item_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

#include "errors.hpp"
#include "system.hpp"

namespace varnok::tool {

std::size_t FdSource::Read(std::span<char> into) {
  for (;;) {
    const long n = sys::Read(fd_, into);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    throw FatalError("read error: " + std::generic_category().message(errno));
  }
}

ItemReader::ItemReader(ByteSource& source, char separator, std::size_t chunk)
    : source_(source),
      separator_(separator),
      capacity_(std::max<std::size_t>(chunk, 4)),
      buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

std::optional<ItemReader::Piece> ItemReader::NextFromMore() {
  const bool crlf = separator_ == '\n';
  for (;;) {
    const char* bytes = buffer_.get() + begin_;
    const std::size_t size = end_ - begin_;
    if (size > 0) {
      if (const char* found = FindByte(bytes, size, separator_)) {
        auto length = static_cast<std::size_t>(found - bytes);
        begin_ += length + 1;
        if (crlf && length > 0 && bytes[length - 1] == '\r') --length;
        inItem_ = false;
        return Piece{{bytes, length}, true};
      }
      if (atEnd_) {
        begin_ = end_;
        inItem_ = false;
        return Piece{{bytes, size}, true};
      }
      // A long run without a separator goes out as a piece; a short one is
      // kept for the next read, so short items come out whole. A CR at the
      // end stays behind, as the LF that would drop it may come next.
      if (size >= capacity_ / 2) {
        const std::size_t length = crlf && bytes[size - 1] == '\r' ? size - 1 : size;
        begin_ += length;
        inItem_ = true;
        return Piece{{bytes, length}, false};
      }
    } else if (atEnd_) {
      if (!inItem_) return std::nullopt;
      inItem_ = false;
      return Piece{{}, true};
    }
    Refill();
  }
}

void ItemReader::Refill() {
  const std::size_t kept = end_ - begin_;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, kept);
    begin_ = 0;
    end_ = kept;
  }
  const std::size_t got = source_.Read(std::span<char>(buffer_.get() + end_, capacity_ - end_));
  end_ += got;
  if (got == 0) atEnd_ = true;
}

}  // namespace varnok::tool
