/*
 * Turns Python arguments into the bytes the cipher core works on, and results back into bytes or
 * str. A CodePage is built first and passed along: AppendBytes encodes str through its table,
 * TextObject decodes through it, and a null table means no page was named. Tables are shared
 * between calls through a dict on the Python module, so this code needs the GIL. Functions
 * returning bool or PyObject* leave a Python error pending on failure, while the constructors and
 * BytesOf throw it.
 */
#include "conversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "exceptions.hpp"
#include "varnok/code_pages.hpp"

namespace varnok::python {
namespace {

const char* RoleName(Role role) {
  switch (role) {
    case Role::kText:
      return "text";
    case Role::kKey:
      return "key";
    case Role::kCipher:
      return "cipher text";
  }
  return "argument";
}

// How many characters the UTF-8 text holds before byte `offset`.
Py_ssize_t Characters(std::string_view utf8, std::uint64_t offset) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. For the bytes 61 C3 A9 62 and
  // offset 3 the result is 2.
  Py_ssize_t n = 0;
  for (std::size_t i = 0; i < utf8.size() && i < offset; ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Python's own errors for what a code page cannot carry, with the position
// of the first character or byte that does not convert.
void SetEncodeError(const char* page, PyObject* text, Py_ssize_t at) {
  // The range covers one character, its end exclusive. Should building the exception fail, that
  // failure's own error stays pending instead.
  PyObject* error = PyObject_CallFunction(PyExc_UnicodeEncodeError, "sOnns", page, text, at, at + 1,
                                          "no equivalent in the code page");
  if (error != nullptr) {
    PyErr_SetObject(PyExc_UnicodeEncodeError, error);
    Py_DECREF(error);
  }
}

void SetDecodeError(const char* page, std::string_view bytes, const CodePageError& e) {
  const bool incomplete = e.failure() == CodePageFailure::kIncomplete;
  const auto at = static_cast<Py_ssize_t>(e.offset());
  PyObject* object = PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (object == nullptr) return;
  // N hands the bytes object's reference to the call, so no decref follows. Positions here are
  // byte offsets, not character counts.
  PyObject* error = PyObject_CallFunction(
      PyExc_UnicodeDecodeError, "sNnns", page, object, at, at + 1,
      incomplete ? "incomplete character at the end of the text" : "not valid in the code page");
  if (error != nullptr) {
    PyErr_SetObject(PyExc_UnicodeDecodeError, error);
    Py_DECREF(error);
  }
}

using SharedTable = std::shared_ptr<const CodePageTable>;

// The pages opened so far, by name as given: opening a double-byte page
// builds its writer's table, which would cost a single call several times
// what the cipher does. Kept in the module, a few dozen names at most.
py::dict OpenedCodePages() {
  const py::module_ module = py::module_::import("varnok");
  if (!py::hasattr(module, "_opened_code_pages")) module.attr("_opened_code_pages") = py::dict();
  return module.attr("_opened_code_pages");
}

}  // namespace

// The core's tables, and the core's words for a page it refuses.
CodePage::CodePage(const std::optional<std::string>& name) {
  if (!name) return;
  name_ = *name;
  py::dict opened = OpenedCodePages();
  const py::str key(name_);
  if (opened.contains(key)) {
    // Copies the shared_ptr out of the capsule, so this object keeps the table alive even if the
    // dict is cleared later.
    table_ = *static_cast<SharedTable*>(opened[key].cast<py::capsule>().get_pointer());
    return;
  }
  try {
    table_ = std::make_shared<const CodePageTable>(name_);
  } catch (const UnknownCodePage& e) {
    if (e.refused()) throw py::value_error(e.what());
    PyErr_SetString(PyExc_LookupError, e.what());
    throw py::error_already_set();
  }
  // Names are keyed exactly as spelled, so cp1252 and CP1252 take two entries. With 64 held, the
  // next new name empties the dict before it is added.
  if (py::len(opened) >= 64) opened.clear();
  auto held = std::make_unique<SharedTable>(table_);
  opened[key] = py::capsule(held.get(), [](void* p) { delete static_cast<SharedTable*>(p); });
  (void)held.release();  // the capsule owns it now
}

bool AppendBytes(PyObject* item, Role role, const CodePage& codePage, std::string& out) {
  if (PyBytes_Check(item)) {
    out.append(PyBytes_AS_STRING(item), static_cast<std::size_t>(PyBytes_GET_SIZE(item)));
    return true;
  }
  if (PyUnicode_Check(item)) {
    if (const CodePageTable* table = codePage.table()) {
      Py_ssize_t size = 0;
      // The UTF-8 is cached in the str object and belongs to it, so it is not freed here and is
      // valid only while item lives.
      const char* utf8 = PyUnicode_AsUTF8AndSize(item, &size);  // lone surrogates raise
      if (utf8 == nullptr) return false;
      const std::string_view text(utf8, static_cast<std::size_t>(size));
      const std::size_t start = out.size();
      try {
        table->AppendFromUtf8(text, out);
      } catch (const CodePageError& e) {
        // Drops whatever this item had added, so out ends as it was before the call.
        out.resize(start);
        // The error's offset counts UTF-8 bytes while Python wants a character index: in "aé€" a
        // failure at byte 3 is character 2.
        SetEncodeError(codePage.name(), item, Characters(text, e.offset()));
        return false;
      }
      return true;
    }
    if (role != Role::kCipher) {
      PyErr_Format(PyExc_TypeError,
                   "%s is str, which has no bytes until it is encoded: pass codepage= (for "
                   "example codepage='cp1252', as the host programs' code page) or bytes",
                   RoleName(role));
      return false;
    }
    if (PyUnicode_READY(item) != 0) return false;
    if (!PyUnicode_IS_ASCII(item)) {
      PyErr_SetString(PyExc_ValueError,
                      "cipher text holds characters that are not ASCII: pass codepage= to "
                      "say how they were stored, or bytes");
      return false;
    }
    // An ASCII str stores one byte per character, so its length is also its size in bytes.
    out.append(static_cast<const char*>(PyUnicode_DATA(item)),
               static_cast<std::size_t>(PyUnicode_GET_LENGTH(item)));
    return true;
  }
  if (PyObject_CheckBuffer(item)) {
    Py_buffer view;
    if (PyObject_GetBuffer(item, &view, PyBUF_SIMPLE) != 0) return false;
    out.append(static_cast<const char*>(view.buf), static_cast<std::size_t>(view.len));
    PyBuffer_Release(&view);
    return true;
  }
  PyErr_Format(PyExc_TypeError, "%s must be bytes%s, not %.100s", RoleName(role),
               role == Role::kCipher ? " or str" : " (or str with codepage=)",
               Py_TYPE(item)->tp_name);
  return false;
}

std::string BytesOf(const py::handle& item, Role role, const CodePage& codePage) {
  std::string out;
  if (!AppendBytes(item.ptr(), role, codePage, out)) throw py::error_already_set();
  return out;
}

// pandas.NA only where pandas is loaded already: a column of pandas' own
// cannot hold it otherwise, and importing pandas would cost every call.
MissingValues::MissingValues() {
  PyObject* pandas = PyImport_GetModule(py::str("pandas").ptr());
  // Null has two meanings: with no error pending pandas is simply not loaded, otherwise the lookup
  // itself failed.
  if (pandas == nullptr) {
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    return;
  }
  const auto module = py::reinterpret_steal<py::object>(pandas);
  if (py::hasattr(module, "NA")) pandasNA_ = module.attr("NA");
}

// NA is a single object compared by identity, since == on it yields NA rather than a bool. Float
// subclasses such as numpy.float64 pass the float test too.
bool MissingValues::Holds(PyObject* item) const {
  if (item == Py_None) return true;
  if (PyFloat_Check(item)) return std::isnan(PyFloat_AS_DOUBLE(item));
  return pandasNA_ && item == pandasNA_.ptr();
}

// The maximum character 127 gives a str with one byte per character, filled directly; chars must
// be pure ASCII, as the copy does not check it.
PyObject* AsciiStr(std::string_view chars) {
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(chars.size()), 127);
  if (s != nullptr) std::copy(chars.begin(), chars.end(), static_cast<char*>(PyUnicode_DATA(s)));
  return s;
}

// With a page, the table writes UTF-8 and Python builds the str from that. The exceptions caught
// here become pending Python errors, keeping the null-return contract.
PyObject* TextObject(std::string_view text, const CodePage& codePage) {
  if (codePage.name() == nullptr) {
    return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  }
  std::string utf8;
  try {
    codePage.table()->AppendToUtf8(text, utf8);
  } catch (const CodePageError& e) {
    SetDecodeError(codePage.name(), text, e);
    return nullptr;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
}

}  // namespace varnok::python
