/*
 * Creates the module's three exception types, builds instances of them, and sorts pending Python
 * errors into those belonging to one item and those that must end the call. AddExceptionTypes has
 * to run before a Make function, which reads its type from the shared Types() record. A built
 * exception is an ordinary object that can be held until Raise throws it; TakeItemError yields
 * such an object from an error already pending.
 */
#include "exceptions.hpp"

#include <string>

#include "varnok/item_runners.hpp"

namespace varnok::python {
namespace {

// The types, made once when the module is imported and owned by it from
// then on; read only afterwards, always with the GIL held.
struct ExceptionTypes {
  PyObject* convertError = nullptr;
  PyObject* notCanonicalError = nullptr;
  PyObject* zeroByteError = nullptr;
};

// Holds plain pointers, so no reference is dropped at process exit, when the interpreter may be
// gone.
ExceptionTypes& Types() {
  static ExceptionTypes types;
  return types;
}

}  // namespace

void AddExceptionTypes(py::module_& m, const ExceptionDocs& docs) {
  PyObject* convertError = PyErr_NewExceptionWithDoc("varnok.ConvertError", docs.convertError,
                                                     PyExc_ValueError, nullptr);
  if (convertError == nullptr) throw py::error_already_set();
  // add_object takes its own reference; the one from the creating call stays for Types().
  m.add_object("ConvertError", py::handle(convertError));
  // A default on the class, so an instance made without the attribute still reads None.
  py::setattr(py::handle(convertError), "seed_pair", py::none());

  PyObject* notCanonicalError = PyErr_NewExceptionWithDoc(
      "varnok.NotCanonicalError", docs.notCanonicalError, PyExc_ValueError, nullptr);
  if (notCanonicalError == nullptr) throw py::error_already_set();
  m.add_object("NotCanonicalError", py::handle(notCanonicalError));
  py::setattr(py::handle(notCanonicalError), "findings", py::str(""));

  PyObject* zeroByteError = PyErr_NewExceptionWithDoc("varnok.ZeroByteError", docs.zeroByteError,
                                                      PyExc_ValueError, nullptr);
  if (zeroByteError == nullptr) throw py::error_already_set();
  m.add_object("ZeroByteError", py::handle(zeroByteError));

  Types() = {convertError, notCanonicalError, zeroByteError};
}

py::object MakeConvertError(std::string_view pair, const CodePageTable* page, bool asStr) {
  py::object seedPair = py::bytes(pair.data(), pair.size());
  if (asStr) {
    PyObject* text = nullptr;
    try {
      if (page != nullptr) {
        const std::string utf8 = page->ToUtf8(pair);
        text = PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "strict");
      }
    } catch (const CodePageError&) {
      // Bytes the page does not read are shown escaped, as ASCII's are.
    }
    // text is still null when there is no page or the page rejected the bytes; a pending Python
    // error skips this fallback and is thrown below. The bytes 5A FF become Z\xff, the second byte
    // written as four characters.
    if (text == nullptr && PyErr_Occurred() == nullptr) {
      text = PyUnicode_Decode(pair.data(), static_cast<Py_ssize_t>(pair.size()), "ascii",
                              "backslashreplace");
    }
    if (text == nullptr) throw py::error_already_set();
    seedPair = py::reinterpret_steal<py::object>(text);
  }
  py::object error = py::reinterpret_borrow<py::object>(Types().convertError)(
      SeedPairMessage(pair, MessageForm::kEscaped));
  error.attr("seed_pair") = seedPair;
  return error;
}

// Worded as every other front end words it; .findings holds the words alone.
py::object MakeNotCanonicalError(const CanonicalFindings& findings) {
  py::object error =
      py::reinterpret_borrow<py::object>(Types().notCanonicalError)(NotCanonicalMessage(findings));
  error.attr("findings") = DescribeFindings(findings);
  return error;
}

std::string ZeroByteMessage(std::uint64_t at) {
  return "text holds byte 0 at byte " + std::to_string(at) + "; it will decode as 255";
}

py::object MakeZeroByteError(std::uint64_t at) {
  return py::reinterpret_borrow<py::object>(Types().zeroByteError)(ZeroByteMessage(at));
}

void Raise(const py::object& error) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// Must be called with an error pending. MemoryError derives from Exception, hence the second test.
bool PendingErrorIsItemsOwn() {
  return PyErr_ExceptionMatches(PyExc_Exception) != 0 &&
         PyErr_ExceptionMatches(PyExc_MemoryError) == 0;
}

void ClearItemError() {
  if (!PendingErrorIsItemsOwn()) throw py::error_already_set();
  PyErr_Clear();
}

py::object TakeItemError() {
  if (!PendingErrorIsItemsOwn()) throw py::error_already_set();
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  // Fetching clears the error and hands over three references. Normalizing makes value a real
  // exception instance, and attaching the traceback lets a later raise still show where the error
  // began.
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return py::reinterpret_steal<py::object>(value);
}

}  // namespace varnok::python
