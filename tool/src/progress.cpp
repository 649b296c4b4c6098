/*
 * Wraps another byte source and counts what passes through it. There is no timer or thread:
 * updates are drawn from inside Read, so while the inner source blocks, the display stands still.
 * Read keeps the counters and the time of the next update, Line turns them into text, and Show
 * fits that text to the terminal and writes it. Finish shows the totals whatever the time.
 */
#include "progress.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "stream_facts.hpp"
#include "system.hpp"

namespace varnok::tool {
namespace {

using Seconds = std::chrono::duration<double>;

// A terminal line is drawn over four times a second; plain lines, which
// stay, come once a second.
constexpr std::chrono::milliseconds kTerminalEvery{250};
constexpr std::chrono::milliseconds kPlainEvery{1000};

// Divides by 1024 until the number drops below it or the units run out: 1536 gives "1.5 KiB",
// while 5000 TiB stays in TiB. Plain bytes get no decimals.
std::string Bytes(double n) {
  constexpr std::array<std::string_view, 5> kUnits = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  while (n >= 1024 && unit + 1 < kUnits.size()) {
    n /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  (void)std::snprintf(text.data(), text.size(), unit == 0 ? "%.0f %s" : "%.1f %s", n,
                      kUnits[unit].data());
  return text.data();
}

std::string Duration(double seconds) {
  std::array<char, 32> text{};
  if (seconds < 60) {
    (void)std::snprintf(text.data(), text.size(), "%.1f s", seconds);
  } else {
    // Whole seconds from here on: 3725 gives 1:02:05.
    const auto whole = static_cast<unsigned long long>(seconds);
    (void)std::snprintf(text.data(), text.size(), "%llu:%02llu:%02llu", whole / 3600,
                        whole / 60 % 60, whole % 60);
  }
  return text.data();
}

void WriteAll(int fd, std::string_view text) noexcept {
  while (!text.empty()) {
    const long n = sys::Write(fd, {&text, 1});
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // nowhere to show it
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

ProgressSource::ProgressSource(ByteSource& inner, bool on, int in, int err, char separator)
    : inner_(inner), on_(on), err_(err), separator_(separator) {
  if (!on_) return;
  terminal_ = IsTerminal(err);
  total_ = BytesLeftInFile(in);
  start_ = Clock::now();
  next_ = start_ + (terminal_ ? kTerminalEvery : kPlainEvery);
}

std::size_t ProgressSource::Read(std::span<char> into) {
  const std::size_t n = inner_.Read(into);
  // At the end of input the counters stay as they are, so openItem_ still describes the last block
  // for Finish.
  if (!on_ || n == 0) return n;
  bytes_ += n;
  const std::span<const char> got = into.first(n);
  items_ += static_cast<std::uint64_t>(std::count(got.begin(), got.end(), separator_));
  openItem_ = got.back() != separator_;
  const Clock::time_point now = Clock::now();
  if (now >= next_) {
    Show(now, false);
    // Counted from now, not from the old due time, so a long stall isn't followed by a burst of
    // overdue updates.
    next_ = now + (terminal_ ? kTerminalEvery : kPlainEvery);
  }
  return n;
}

void ProgressSource::Finish() noexcept {
  if (!on_ || finished_) return;
  // Set before showing, so the destructor adds no second line after an explicit call.
  finished_ = true;
  Show(Clock::now(), true);
}

std::string ProgressSource::Line(Clock::time_point now, bool last) const {
  const double seconds = Seconds(now - start_).count();
  // An item without a closing separator counts only once the input is over: "a\nb" shows 1 while
  // running, 2 at the end.
  const std::uint64_t items = items_ + (last && openItem_ ? 1 : 0);
  std::string line = "varnok: " + std::to_string(items) + (items == 1 ? " item, " : " items, ") +
                     Bytes(static_cast<double>(bytes_));
  if (total_ && !last) {
    // An empty file would divide by zero, and one that grows while being read would pass 100%.
    const double part =
        *total_ == 0 ? 1.0
                     : std::min(1.0, static_cast<double>(bytes_) / static_cast<double>(*total_));
    std::array<char, 16> percent{};
    (void)std::snprintf(percent.data(), percent.size(), " (%.0f%%)", 100 * part);
    line += percent.data();
  }
  if (last) line += " in " + Duration(seconds);
  if (seconds > 0) line += ", " + Bytes(static_cast<double>(bytes_) / seconds) + "/s";
  if (total_ && !last && bytes_ > 0 && seconds > 0) {
    const auto left = static_cast<double>(*total_ > bytes_ ? *total_ - bytes_ : 0);
    // Assumes the average rate so far holds: 100 bytes in 2 s with 300 to go gives 6.0 s.
    line += ", " + Duration(left * seconds / static_cast<double>(bytes_)) + " left";
  }
  return line;
}

void ProgressSource::Show(Clock::time_point now, bool last) noexcept {
  try {
    std::string line = Line(now, last);
    if (terminal_) {
      // Drawn over the line before; what it held beyond this one is blanked.
      const std::size_t size = line.size();
      if (size < drawn_) line.append(drawn_ - size, ' ');
      // The length without padding or carriage return: after 40 characters, a line of 30 gets 10
      // blanks and leaves 30 here.
      drawn_ = size;
      line.insert(0, 1, '\r');
      if (last) line += '\n';
    } else {
      line += '\n';
    }
    WriteAll(err_, line);
  } catch (...) {  // NOLINT(bugprone-empty-catch): out of memory for a line of progress
  }
}

}  // namespace varnok::tool
