/*
 * Builds the tool's messages for standard error. Report joins prefix, text and line end before
 * writing, and loops only when a write is interrupted or takes part of the line.
 */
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

// `notCanonical` must not exceed `items`, or the unsigned subtraction wraps. 5 and 2 give "checked
// 5 items: 3 canonical, 2 not canonical".
std::string CheckSummary(std::uint64_t items, std::uint64_t notCanonical) {
  return "checked " + std::to_string(items) + (items == 1 ? " item" : " items") + ": " +
         std::to_string(items - notCanonical) + " canonical, " + std::to_string(notCanonical) +
         " not canonical";
}

}  // namespace varnok::tool
