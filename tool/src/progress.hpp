// --progress: how far a run over standard input has come, on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "item_reader.hpp"

namespace varnok::tool {

// Counts the items and bytes read through it and shows them, with the rate,
// on `err`: for a regular file also the percentage and the time left. At
// most a few updates a second; on a terminal one line drawn over, elsewhere
// one plain line a second. Finish (or the destructor) writes the last line.
// Nothing goes anywhere when `on` is false: the source is then a plain
// pass-through.
class ProgressSource final : public ByteSource {
 public:
  // `in`: the descriptor `inner` reads, asked whether it is a regular file.
  ProgressSource(ByteSource& inner, bool on, int in, int err, char separator);
  ProgressSource(const ProgressSource&) = delete;
  ProgressSource& operator=(const ProgressSource&) = delete;
  ProgressSource(ProgressSource&&) = delete;
  ProgressSource& operator=(ProgressSource&&) = delete;
  ~ProgressSource() override { Finish(); }

  std::size_t Read(std::span<char> into) override;

  // The last line: the totals, the time taken and the rate. Once.
  void Finish() noexcept;

 private:
  using Clock = std::chrono::steady_clock;

  void Show(Clock::time_point now, bool last) noexcept;
  [[nodiscard]] std::string Line(Clock::time_point now, bool last) const;

  ByteSource& inner_;
  bool on_;
  int err_;
  char separator_;
  bool terminal_ = false;
  std::optional<std::uint64_t> total_;  // bytes, for a regular file
  std::uint64_t bytes_ = 0;
  std::uint64_t items_ = 0;  // separators seen
  bool openItem_ = false;    // bytes after the last separator
  Clock::time_point start_;
  Clock::time_point next_;  // the next update, at the earliest
  std::size_t drawn_ = 0;   // characters of the line on the terminal
  bool finished_ = false;
};

}  // namespace varnok::tool
