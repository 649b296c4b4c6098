// Running the core over items: one item, or the items of any iterable in
// chunks, each chunk copied into one buffer and run with the GIL released;
// and the failure policy of the *_many functions (errors=).
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "conversion.hpp"

namespace varnok::python {

namespace py = pybind11;

// What is done to each item.
enum class Work { kEncode, kDecode, kRekey, kCheck };

// The work and what it needs, for one call.
struct Job {
  Work work = Work::kDecode;
  std::string key;     // decode, rekey: the old key; encode: the key
  std::string newKey;  // rekey
  // Decode, rekey: cipher text that is not canonical fails instead of being
  // read leniently. Encode: a text that holds byte 0 fails.
  bool strict = false;
  // Decode, rekey: the words of what each item's lenient read repaired are
  // kept, item by item.
  bool wantFindings = false;
  // Threads the cipher runs on in the *_many functions; the results are the
  // same whatever their number.
  unsigned threads = 1;
};

// The threads= a call names: 0 for one per core, else 1 to kMaxThreads.
// ValueError for anything else.
inline constexpr long kMaxThreads = 1024;
[[nodiscard]] unsigned ThreadsOf(long threads);

// errors="raise": the first failing item's error is raised, with a note that
// says which item it was. errors="none": a failing item gives None.
enum class ErrorPolicy { kRaise, kNone };

// The policy errors= names; ValueError for any other word.
[[nodiscard]] ErrorPolicy PolicyOf(const std::string& errors);

// What a call made: the results, and what the user is to be told of.
struct Outcome {
  py::list results;
  // Decode, rekey: items read leniently that were not canonical (and did
  // not fail), and, where Job::wantFindings, per item the words of what was
  // found (DescribeFindings), None for the others.
  std::uint64_t repaired = 0;
  py::object findings = py::none();
  // Encode: texts that hold byte 0 (and did not fail), and the first one's
  // place and message.
  std::uint64_t zeroTexts = 0;
  std::size_t firstZeroItem = 0;
  std::string firstZeroMessage;
};

// The job on one item: its result, or its error raised.
[[nodiscard]] Outcome RunOne(const Job& job, const py::handle& item, const CodePage& codePage,
                             Role role);

// The job on every item of `items`, any iterable but a single str, bytes-like
// item or a DataFrame: the results in order. A missing value (None, NaN,
// pandas.NA) gives None whatever the policy; so does a failing item under
// ErrorPolicy::kNone. MemoryError, and what is not an Exception, are raised
// at once under either policy.
// KeyboardInterrupt and other signals are raised between chunks, the
// helper threads stopped.
[[nodiscard]] Outcome RunMany(const Job& job, const py::handle& items, const CodePage& codePage,
                              Role role, ErrorPolicy policy);

}  // namespace varnok::python
