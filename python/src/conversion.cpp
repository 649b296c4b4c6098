#include "conversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "exceptions.hpp"
#include "varnok/code_page_rule.hpp"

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

// A Python codec as the core's code-page rule reads it. Exceptions a codec
// raises for the bytes it is given are its answer; MemoryError and what is
// not an Exception are thrown.
class PythonCodecPage final : public CodePageConverter {
 public:
  PythonCodecPage(const char* name, const py::object& info) : name_(name) {
    const py::object incremental = info.attr("incrementaldecoder");
    if (!incremental.is_none()) decoder_ = incremental("strict");
  }

  PageDecoded Decode(std::string_view bytes) override {
    const auto text = py::reinterpret_steal<py::object>(
        PyUnicode_Decode(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), name_, "strict"));
    if (text) {
      if (PyUnicode_GET_LENGTH(text.ptr()) != 1) return {};
      return {PageRead::kOneCharacter, static_cast<char32_t>(PyUnicode_READ_CHAR(text.ptr(), 0))};
    }
    ClearItemError();
    // Not a whole text: the start of a longer character when a decoder fed
    // it piece by piece waits for more, giving nothing. A codec without an
    // incremental decoder shows no such starts.
    if (!decoder_) return {};
    decoder_.attr("reset")();
    const py::bytes piece(bytes.data(), bytes.size());
    PyObject* held = PyObject_CallMethodObjArgs(decoder_.ptr(), py::str("decode").ptr(),
                                                piece.ptr(), Py_False, nullptr);
    if (held == nullptr) {
      ClearItemError();
      return {};
    }
    const auto heldText = py::reinterpret_steal<py::object>(held);
    if (PyUnicode_Check(held) && PyUnicode_GET_LENGTH(held) == 0) return {PageRead::kIncomplete};
    return {};
  }

  bool EncodesAsciiAsItself(char ascii) override {
    const auto text = py::reinterpret_steal<py::object>(PyUnicode_FromStringAndSize(&ascii, 1));
    if (!text) throw py::error_already_set();
    const auto bytes =
        py::reinterpret_steal<py::object>(PyUnicode_AsEncodedString(text.ptr(), name_, "strict"));
    if (!bytes) {
      ClearItemError();
      return false;
    }
    return PyBytes_GET_SIZE(bytes.ptr()) == 1 && PyBytes_AS_STRING(bytes.ptr())[0] == ascii;
  }

 private:
  const char* name_;
  py::object decoder_;
};

// The verdicts of the code pages judged so far, by codec (as the codec
// registry gives it): judging a page takes a few hundred conversions or,
// with lead bytes, a few ten thousand. Kept in the module.
py::dict JudgedCodePages() {
  const py::module_ module = py::module_::import("varnok");
  if (!py::hasattr(module, "_judged_code_pages")) module.attr("_judged_code_pages") = py::dict();
  return module.attr("_judged_code_pages");
}

}  // namespace

// The core's rule decides, through the codec itself.
CodePage::CodePage(const std::optional<std::string>& name) {
  if (!name) return;
  name_ = *name;
  const py::object info = py::module_::import("codecs").attr("lookup")(name_);  // LookupError
  const py::dict judged = JudgedCodePages();
  CodePageVerdict verdict = CodePageVerdict::kUsable;
  if (judged.contains(info)) {
    verdict = static_cast<CodePageVerdict>(judged[info].cast<int>());
  } else {
    PythonCodecPage page(name_.c_str(), info);
    verdict = JudgeCodePage(page);
    judged[info] = static_cast<int>(verdict);
  }
  if (verdict != CodePageVerdict::kUsable) throw py::value_error(CodePageRefusal(name_, verdict));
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
