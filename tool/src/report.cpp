#include "report.hpp"

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "system.hpp"

namespace varnok::tool {

void Report(int fd, std::string_view message) noexcept {
  try {
    std::string line = "varnok: ";
    line += message;
    line += '\n';
    std::string_view rest = line;
    while (!rest.empty()) {
      const long n = sys::Write(fd, {&rest, 1});
      if (n <= 0) {
        if (n < 0 && errno == EINTR) continue;
        return;  // Nowhere left to complain to.
      }
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): no memory for the line; nothing to say it with
  }
}

std::string CheckSummary(std::uint64_t items, std::uint64_t notCanonical, std::uint64_t missing) {
  std::string summary = "checked " + std::to_string(items) + (items == 1 ? " item" : " items") +
                        ": " + std::to_string(items - notCanonical - missing) + " canonical, " +
                        std::to_string(notCanonical) + " not canonical";
  if (missing != 0) summary += ", " + std::to_string(missing) + " missing";
  return summary;
}

void ItemReport::WaitForReader() {
  if (!waitForReader_) return;
  const int read = sys::WaitForReader(out_, kReaderWaitMs);
  if (read < 0) throw BrokenPipe{};
  if (read != 0) waitForReader_ = false;
}

ItemReport::ItemReport(int err, int out, std::string_view place, bool cipherIn, bool quiet)
    : err_(err), out_(out), place_(place), cipherIn_(cipherIn), quiet_(quiet) {}

void ItemReport::Tell(bool show, std::uint64_t item, const std::string& message) {
  if (!show) {
    ++hidden_;
    return;
  }
  ++shown_;
  Report(err_, std::string(place_) + " " + std::to_string(item) + ": " + message);
}

void ItemReport::End(std::uint64_t items) noexcept {
  try {
    if (hidden_ != 0) {
      std::string line = std::to_string(hidden_) + " more item " +
                         (hidden_ == 1 ? "message was" : "messages were") + " not shown";
      if (failures_ != 0) {
        line += " (" + std::to_string(failures_) + (failures_ == 1 ? " item" : " items") +
                " failed in all)";
      }
      Report(err_, line);
    }
    if (repairs_ != 0) {
      std::string line = std::to_string(repairs_) + (repairs_ == 1 ? " item was" : " items were") +
                         " read leniently: " + std::string(place_) + (repairs_ == 1 ? " " : "s ");
      for (std::size_t i = 0; i < named_.size(); ++i) {
        if (i != 0) line += ", ";
        line += std::to_string(named_[i]);
      }
      if (repairs_ > named_.size()) line += ", ...";
      Report(err_, line);
    }
    const std::uint64_t first = items < kFirstItems ? items : kFirstItems;
    if (cipherIn_ && first >= 3) {
      std::string firstItems = "the first ";
      firstItems += std::to_string(first);
      firstItems += " items";
      if (2 * firstLineBreaks_ > first) {
        Report(err_, std::to_string(firstLineBreaks_) + " of " + firstItems +
                         " decoded to text with a line break: the key may be wrong (texts "
                         "that hold line breaks need --hex or -z)");
      } else if (firstFailures_ + firstRepairs_ == first) {
        Report(err_,
               firstItems +
                   (firstRepairs_ == 0 ? " all failed" : " all failed or were read leniently") +
                   ": the input may not be cipher text, or the key may be wrong");
      }
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): no memory for the lines; nothing to say
  }
}

}  // namespace varnok::tool
