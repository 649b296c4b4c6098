// Running the core over items: one item, or the items of any iterable in
// chunks, each chunk copied into one buffer and run with the GIL released;
// and the failure policy of the *_many functions (errors=).
#pragma once

#include <pybind11/pybind11.h>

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
  bool strict = false;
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

// The job on one item: its result, or its error raised.
[[nodiscard]] py::object RunOne(const Job& job, const py::handle& item, const CodePage& codePage,
                                Role role);

// The job on every item of `items`, any iterable but a single str, bytes-like
// item or a DataFrame: the results in order. A missing value (None, NaN,
// pandas.NA) gives None whatever the policy; so does a failing item under
// ErrorPolicy::kNone. MemoryError, and what is not an Exception, are raised
// at once under either policy.
[[nodiscard]] py::list RunMany(const Job& job, const py::handle& items, const CodePage& codePage,
                               Role role, ErrorPolicy policy);

}  // namespace varnok::python
