#include "conversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "exceptions.hpp"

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

// Whether `codec` encodes `ascii` as the same bytes. A codec's MemoryError,
// and what is not an Exception (KeyboardInterrupt, ...), are thrown.
bool EncodesUnchanged(const std::string& ascii, const char* codec) {
  const auto text = py::reinterpret_steal<py::object>(
      PyUnicode_FromStringAndSize(ascii.data(), static_cast<Py_ssize_t>(ascii.size())));
  if (!text) throw py::error_already_set();
  const auto bytes =
      py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), codec, "strict"));
  if (!bytes) {
    if (!PendingErrorIsItemsOwn()) throw py::error_already_set();
    PyErr_Clear();
    return false;
  }
  return PyBytes_Check(bytes.ptr()) &&
         std::string_view(PyBytes_AS_STRING(bytes.ptr()),
                          static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))) == ascii;
}

}  // namespace

// Cipher text is ASCII and has to stay so: the codec must carry ASCII
// unchanged both ways.
CodePage::CodePage(const std::optional<std::string>& name) {
  if (!name) return;
  name_ = *name;
  py::module_::import("codecs").attr("lookup")(name_);  // LookupError for an unknown one
  std::string ascii;
  for (int c = 1; c < 128; ++c) ascii.push_back(static_cast<char>(c));
  if (!EncodesUnchanged(ascii, name_.c_str())) {
    throw py::value_error("codepage " + py::repr(py::str(name_)).cast<std::string>() +
                          " does not carry ASCII unchanged, as cipher text needs; use an 8-bit "
                          "or double-byte code page such as 'cp1252' or 'cp932'");
  }
}

bool AppendBytes(PyObject* item, Role role, const CodePage& codePage, std::string& out) {
  if (PyBytes_Check(item)) {
    out.append(PyBytes_AS_STRING(item), static_cast<std::size_t>(PyBytes_GET_SIZE(item)));
    return true;
  }
  if (PyUnicode_Check(item)) {
    if (codePage.name() != nullptr) {
      PyObject* bytes = PyUnicode_AsEncodedString(item, codePage.name(), "strict");
      if (bytes == nullptr) return false;
      out.append(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)));
      Py_DECREF(bytes);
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
  if (pandas == nullptr) {
    if (PyErr_Occurred() != nullptr) throw py::error_already_set();
    return;
  }
  const auto module = py::reinterpret_steal<py::object>(pandas);
  if (py::hasattr(module, "NA")) pandasNA_ = module.attr("NA");
}

bool MissingValues::Holds(PyObject* item) const {
  if (item == Py_None) return true;
  if (PyFloat_Check(item)) return std::isnan(PyFloat_AS_DOUBLE(item));
  return pandasNA_ && item == pandasNA_.ptr();
}

PyObject* AsciiStr(std::string_view chars) {
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(chars.size()), 127);
  if (s != nullptr) std::copy(chars.begin(), chars.end(), static_cast<char*>(PyUnicode_DATA(s)));
  return s;
}

PyObject* TextObject(std::string_view text, const CodePage& codePage) {
  if (codePage.name() == nullptr) {
    return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  }
  return PyUnicode_Decode(text.data(), static_cast<Py_ssize_t>(text.size()), codePage.name(),
                          "strict");
}

}  // namespace varnok::python
