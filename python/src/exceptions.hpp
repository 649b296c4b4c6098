// The module's exceptions: varnok.ConvertError, varnok.NotCanonicalError and
// varnok.ZeroByteError, made from the core's errors, and which pending Python errors belong to the
// item being converted.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"
#include "varnok/code_pages.hpp"

namespace varnok::python {

namespace py = pybind11;

// The exception types' docstrings.
struct ExceptionDocs {
  const char* convertError = nullptr;
  const char* notCanonicalError = nullptr;
  const char* zeroByteError = nullptr;
};

// Makes the exception types and adds them to the module `m`; once, at import.
void AddExceptionTypes(py::module_& m, const ExceptionDocs& docs);

// A ConvertError for an unreadable seed pair. .seed_pair is the pair as
// bytes, or as str (decoded through `page`, ASCII when null, bytes that do
// not decode escaped) when the cipher text came as str; the message shows
// the pair's bytes escaped.
[[nodiscard]] py::object MakeConvertError(std::string_view pair, const CodePageTable* page,
                                          bool asStr);

// A NotCanonicalError saying what the cipher text holds.
[[nodiscard]] py::object MakeNotCanonicalError(const CanonicalFindings& findings);

// What is said of a text that holds byte 0, first at byte `at` (from 1):
// warned of, or the error under strict.
[[nodiscard]] std::string ZeroByteMessage(std::uint64_t at);

// A ZeroByteError for a text whose first byte 0 is at byte `at` (from 1).
[[nodiscard]] py::object MakeZeroByteError(std::uint64_t at);

// Raises `error`, an exception object, as it is.
[[noreturn]] void Raise(const py::object& error);

// Whether the pending Python error is the item's own: an Exception raised
// while converting it (a wrong type, a character the code page lacks,
// anything a codec raises). MemoryError, and what is not an Exception at all
// (KeyboardInterrupt, SystemExit, ...), are not: they end the call whatever
// errors= says.
[[nodiscard]] bool PendingErrorIsItemsOwn();

// The pending Python error, cleared, when it is the item's own; otherwise it
// is thrown at once.
[[nodiscard]] py::object TakeItemError();

// The same, where the error itself is not wanted.
void ClearItemError();

}  // namespace varnok::python
