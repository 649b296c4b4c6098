/*
 * Cuts a byte stream into lines inside one growing buffer, and does the same for bytes already in
 * memory with TakeLine. Next looks for an LF among the bytes held and calls Refill when it finds
 * none; Refill makes room, then asks the source for more. Both work on shared offsets, kept as
 * begin_ <= scanned_ <= end_ <= capacity_, which stay meaningful when the buffer moves.
 */
#include "line_reader.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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

void LineReader::Free::operator()(char* p) const noexcept {
  std::free(p);  // NOLINT(*-no-malloc): see buffer_
}

std::optional<std::string_view> TakeLine(std::string_view& rest) noexcept {
  if (rest.empty()) return std::nullopt;
  const std::size_t lf = rest.find('\n');
  // The last line keeps a CR at its end: "a\r\nb\r" gives "a", then "b\r".
  if (lf == std::string_view::npos) return std::exchange(rest, {});
  std::string_view line = rest.substr(0, lf);
  rest.remove_prefix(lf + 1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// A chunk of 0 becomes 1, since an empty span read as 0 bytes would look like the end of the
// stream.
LineReader::LineReader(ByteSource& source, std::size_t chunk)
    : source_(source), chunk_(chunk == 0 ? 1 : chunk) {}

std::optional<std::string_view> LineReader::Next() {
  for (;;) {
    const char* base = buffer_.get();
    if (scanned_ < end_) {
      const void* lf = std::memchr(base + scanned_, '\n', end_ - scanned_);
      if (lf != nullptr) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - base);
        std::size_t stop = at;
        // The bound keeps an empty line from looking at the byte before begin_, which belongs to
        // the previous line.
        if (stop > begin_ && base[stop - 1] == '\r') --stop;
        const std::string_view line(base + begin_, stop - begin_);
        begin_ = scanned_ = at + 1;
        return line;
      }
      // The next search starts at the new bytes, so a long line is not scanned again after each
      // refill.
      scanned_ = end_;
    }
    if (atEnd_ || !Refill()) {
      atEnd_ = true;
      if (begin_ == end_) return std::nullopt;
      // Refill may have moved the bytes.
      const std::string_view line(buffer_.get() + begin_, end_ - begin_);
      begin_ = scanned_ = end_;
      return line;
    }
  }
}

bool LineReader::Refill() {
  if (capacity_ - end_ < chunk_ && begin_ > 0) {
    // Move the unfinished line to the front rather than grow.
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    end_ -= begin_;
    scanned_ -= begin_;
    begin_ = 0;
  }
  if (capacity_ - end_ < chunk_) {
    const std::size_t limit = std::string().max_size();
    if (end_ > limit - chunk_) throw std::bad_alloc();
    std::size_t wanted = end_ + chunk_;
    if (capacity_ <= limit / 2 && 2 * capacity_ > wanted) wanted = 2 * capacity_;
    void* bigger = std::realloc(buffer_.get(), wanted);  // NOLINT(*-no-malloc): see buffer_
    if (bigger == nullptr) throw std::bad_alloc();
    (void)buffer_.release();
    // realloc has already freed the old block, hence the release first: reset alone would free it
    // a second time.
    buffer_.reset(static_cast<char*>(bigger));
    capacity_ = wanted;
  }
  const std::size_t got = source_.Read(std::span<char>(buffer_.get() + end_, capacity_ - end_));
  end_ += got;
  return got > 0;
}

}  // namespace varnok::tool
