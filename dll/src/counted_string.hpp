// Access to the counted 8-bit strings that hosts pass in.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace varnok::dll {

// Holds a reference on a host's counted string for its own lifetime and
// gives its bytes.
//
// `chars` points at the first character, with the 32-bit reference count at
// chars - 8 and the 32-bit length at chars - 4; null is the empty string.
// The count is raised only when it is 0 or more and below its maximum:
// negative counts mark constants, and a count at its maximum is left alone
// so that it can never wrap into that negative range. The destructor lowers
// exactly what the constructor raised.
class CountedHold {
 public:
  explicit CountedHold(const char* chars) noexcept : chars_(chars) {
    if (chars_ == nullptr) return;
    std::int32_t length = 0;
    std::memcpy(&length, chars_ - kLengthOffset, sizeof length);
    // A negative length is malformed; it must never become a size.
    if (length > 0) length_ = static_cast<std::uint32_t>(length);

    std::atomic_ref<std::int32_t> count(*CountField());
    std::int32_t seen = count.load(std::memory_order_relaxed);
    while (seen >= 0 && seen < std::numeric_limits<std::int32_t>::max()) {
      if (count.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel)) {
        held_ = true;
        break;
      }
    }
  }

  ~CountedHold() {
    if (held_) std::atomic_ref<std::int32_t>(*CountField()).fetch_sub(1, std::memory_order_acq_rel);
  }

  CountedHold(const CountedHold&) = delete;
  CountedHold& operator=(const CountedHold&) = delete;
  CountedHold(CountedHold&&) = delete;
  CountedHold& operator=(CountedHold&&) = delete;

  // The characters, by the length field alone; zero bytes are data.
  [[nodiscard]] std::string_view Bytes() const noexcept {
    return length_ == 0 ? std::string_view() : std::string_view(chars_, length_);
  }

 private:
  static constexpr std::ptrdiff_t kCountOffset = 8;
  static constexpr std::ptrdiff_t kLengthOffset = 4;

  // The host owns the count and expects it to be shared; only the
  // characters are read-only to us.
  [[nodiscard]] std::int32_t* CountField() const noexcept {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-const-cast)
    return reinterpret_cast<std::int32_t*>(const_cast<char*>(chars_ - kCountOffset));
  }

  const char* chars_;
  std::uint32_t length_ = 0;
  bool held_ = false;
};

}  // namespace varnok::dll
