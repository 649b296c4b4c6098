// Python objects to the bytes the core works on, and the core's results back
// to Python objects: code pages, what each argument may be, missing values.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "varnok/code_pages.hpp"

namespace varnok::python {

namespace py = pybind11;

// The code page given as codepage=, or none (bytes only): the core's table
// of it, the one the tool and the database functions convert through. Made
// once per call.
class CodePage {
 public:
  // Throws LookupError for a page the core does not carry, and ValueError
  // for a page the core's rule refuses (one in which ASCII is not ASCII, or
  // a character takes more than two bytes), in the core's words.
  explicit CodePage(const std::optional<std::string>& name);

  // The page's name as given, or null when there is none.
  [[nodiscard]] const char* name() const { return table_ ? name_.c_str() : nullptr; }
  [[nodiscard]] const CodePageTable* table() const { return table_.get(); }

 private:
  std::string name_;
  std::shared_ptr<const CodePageTable> table_;
};

// What an argument is, for messages and for the rule on str: a text or key
// that is str needs a code page; cipher text that is str must be ASCII
// unless a code page is given.
enum class Role { kText, kKey, kCipher };

// Appends the bytes `item` stands for to `out`: bytes and other objects with
// a buffer as they are, str through the code page. Returns false with a
// Python error set when it cannot: a wrong type, a character the code page
// lacks (UnicodeEncodeError).
[[nodiscard]] bool AppendBytes(PyObject* item, Role role, const CodePage& codePage,
                               std::string& out);

// One argument as bytes, copied; raises as AppendBytes fails.
[[nodiscard]] std::string BytesOf(const py::handle& item, Role role, const CodePage& codePage);

// The missing values of a column: None, a float NaN, and pandas.NA when
// pandas has been imported. Made once per call.
class MissingValues {
 public:
  MissingValues();
  [[nodiscard]] bool Holds(PyObject* item) const;

 private:
  py::object pandasNA_;
};

// Cipher text, or the checker's words, as str; new reference, null with a
// Python error set when it cannot be made.
[[nodiscard]] PyObject* AsciiStr(std::string_view chars);

// Decoded text as bytes, or as str through the code page; new reference,
// null with a Python error set when it cannot be made (UnicodeDecodeError
// where the bytes are not valid in the page).
[[nodiscard]] PyObject* TextObject(std::string_view text, const CodePage& codePage);

}  // namespace varnok::python
