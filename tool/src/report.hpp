// What the tool says on standard error, the same from the one-thread run and
// from the threads of -T N.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output.hpp"

namespace varnok::tool {

// Added to an item's message when part of its result was already written.
inline constexpr std::string_view kPartWritten = "; only the first part of its result was written";

// "varnok: MESSAGE" and a line end on `fd`, in one write, so that messages
// from parallel runs don't mix. Never fails: with nowhere left to complain
// to, or no memory for the line, nothing is said.
void Report(int fd, std::string_view message) noexcept;

// An item's failure: the complete results before it go out first
// (`flushEarlier`), so a shared terminal shows them in order, and the
// message goes out even when their reader has gone (BrokenPipe is then
// rethrown after it).
template <typename FlushEarlier>
void ReportItemFailure(int fd, const std::string& message, FlushEarlier&& flushEarlier) {
  try {
    flushEarlier();
  } catch (const BrokenPipe&) {
    Report(fd, message);
    throw;
  }
  Report(fd, message);
}

// check's summary: "checked N items: C canonical, D not canonical".
[[nodiscard]] std::string CheckSummary(std::uint64_t items, std::uint64_t notCanonical);

}  // namespace varnok::tool
