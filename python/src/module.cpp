// The Python module `varnok`: conversion between Python objects and bytes,
// the core's errors as Python exceptions, and nothing else. The *_many
// functions copy every item into one buffer, run the core over it with the
// GIL released, then build the results.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "varnok/cipher.hpp"

namespace py = pybind11;

namespace {

// Inputs this large release the GIL in the one-item functions too.
constexpr std::size_t kReleaseGilFrom = std::size_t{64} << 10;

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// varnok.ConvertError, made when the module is imported.
PyObject* convertErrorType = nullptr;
PyObject* notCanonicalErrorType = nullptr;

// The pending Python error as an object, cleared.
py::object TakeError() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return py::reinterpret_steal<py::object>(value);
}

// A ConvertError for an unreadable seed pair, with .seed_pair as bytes, or
// as str when the cipher text came as str (decoded as it was encoded).
py::object MakeConvertError(std::string_view pair, const char* codec, bool asStr) {
  py::object seedPair = py::bytes(pair.data(), pair.size());
  std::string shown;
  if (asStr) {
    PyObject* text = PyUnicode_Decode(pair.data(), static_cast<Py_ssize_t>(pair.size()),
                                      codec != nullptr ? codec : "ascii", "backslashreplace");
    if (text == nullptr) throw py::error_already_set();
    seedPair = py::reinterpret_steal<py::object>(text);
    shown = py::str(seedPair).cast<std::string>();
  } else {
    // Bytes show as themselves where printable ASCII, else escaped.
    PyObject* text = PyUnicode_Decode(pair.data(), static_cast<Py_ssize_t>(pair.size()), "ascii",
                                      "backslashreplace");
    if (text == nullptr) throw py::error_already_set();
    shown = py::reinterpret_steal<py::str>(text).cast<std::string>();
  }
  std::string message(varnok::EConvertError::kHead);
  message.append(shown).append(varnok::EConvertError::kTail);
  py::object error = py::reinterpret_borrow<py::object>(convertErrorType)(message);
  error.attr("seed_pair") = seedPair;
  return error;
}

py::object MakeNotCanonicalError(const varnok::CanonicalFindings& findings) {
  py::object error =
      py::reinterpret_borrow<py::object>(notCanonicalErrorType)(varnok::DescribeFindings(findings));
  return error;
}

[[noreturn]] void Raise(const py::object& error) {
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

// ---------------------------------------------------------------------------
// Code pages
// ---------------------------------------------------------------------------

// A Python codec given as codepage=, checked to carry ASCII unchanged both
// ways: cipher text is ASCII and has to stay so.
class CodePage {
 public:
  explicit CodePage(const std::optional<std::string>& name) {
    if (!name) return;
    name_ = *name;
    py::module_::import("codecs").attr("lookup")(name_);  // LookupError for an unknown one
    std::string ascii;
    for (int c = 1; c < 128; ++c) ascii.push_back(static_cast<char>(c));
    PyObject* encoded = PyUnicode_Encode(ascii, name_.c_str());
    if (encoded == nullptr || PyBytes_AS_STRING(encoded) != ascii) {
      Py_XDECREF(encoded);
      PyErr_Clear();
      throw py::value_error("codepage " + py::repr(py::str(name_)).cast<std::string>() +
                            " does not carry ASCII unchanged, as cipher text needs; use an 8-bit "
                            "or double-byte code page such as 'cp1252' or 'cp932'");
    }
    Py_DECREF(encoded);
  }

  [[nodiscard]] const char* name() const { return name_.empty() ? nullptr : name_.c_str(); }

 private:
  static PyObject* PyUnicode_Encode(const std::string& ascii, const char* codec) {
    PyObject* text =
        PyUnicode_FromStringAndSize(ascii.data(), static_cast<Py_ssize_t>(ascii.size()));
    if (text == nullptr) return nullptr;
    PyObject* bytes = PyUnicode_AsEncodedString(text, codec, "strict");
    Py_DECREF(text);
    if (bytes != nullptr && !PyBytes_Check(bytes)) {
      Py_DECREF(bytes);
      return nullptr;
    }
    if (bytes != nullptr && static_cast<std::size_t>(PyBytes_GET_SIZE(bytes)) != ascii.size()) {
      Py_DECREF(bytes);
      return nullptr;
    }
    return bytes;
  }

  std::string name_;
};

// ---------------------------------------------------------------------------
// Python objects to bytes
// ---------------------------------------------------------------------------

// What an argument is, for messages and for the rule on str: a text or key
// that is str needs a code page; cipher text that is str must be ASCII
// unless a code page is given.
enum class Role { kText, kKey, kCipher };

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

// Appends the bytes `item` stands for to `out`. Returns false with a Python
// error set when it cannot: a wrong type, a character the code page lacks.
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

// One argument as bytes, copied; raises as AppendBytes fails.
std::string BytesOf(const py::handle& item, Role role, const CodePage& codePage) {
  std::string out;
  if (!AppendBytes(item.ptr(), role, codePage, out)) throw py::error_already_set();
  return out;
}

// ---------------------------------------------------------------------------
// Batches: many items in one buffer
// ---------------------------------------------------------------------------

enum class ErrorPolicy { kRaise, kNone };

ErrorPolicy PolicyOf(const std::string& errors) {
  if (errors == "raise") return ErrorPolicy::kRaise;
  if (errors == "none") return ErrorPolicy::kNone;
  throw py::value_error("errors must be 'raise' or 'none', not " +
                        py::repr(py::str(errors)).cast<std::string>());
}

// Which items failed, and, under errors="raise", the first failure, after
// which nothing more is done.
class Failures {
 public:
  explicit Failures(ErrorPolicy policy) : policy_(policy) {}

  // Items from here on are not to be worked on.
  [[nodiscard]] std::size_t limit() const { return limit_; }
  [[nodiscard]] bool Failed(std::size_t index) const {
    return index >= limit_ || (index < failed_.size() && failed_[index]);
  }

  // Without the GIL: `index` failed; `make` gives its exception later.
  void Mark(std::size_t index) {
    if (policy_ == ErrorPolicy::kRaise) {
      if (index < limit_) limit_ = index;
      return;
    }
    if (failed_.size() <= index) failed_.resize(index + 1, false);
    failed_[index] = true;
  }

  // With the GIL: `index` failed with `error`.
  void Add(std::size_t index, py::object error) {
    // Marked already without the GIL, or first now.
    if (policy_ == ErrorPolicy::kRaise && index <= limit_ && (!first_ || index < firstIndex_)) {
      first_ = std::move(error);
      firstIndex_ = index;
    }
    Mark(index);
  }

  // Raises the first failure under errors="raise", noting its place.
  void RaiseFirst(bool many) const {
    if (policy_ != ErrorPolicy::kRaise || !first_) return;
    if (many) first_.attr("add_note")("at item " + std::to_string(firstIndex_));
    Raise(first_);
  }

  [[nodiscard]] bool Raising() const { return policy_ == ErrorPolicy::kRaise; }

 private:
  ErrorPolicy policy_;
  std::size_t limit_ = SIZE_MAX;
  std::vector<bool> failed_;
  py::object first_;
  std::size_t firstIndex_ = SIZE_MAX;
};

// The items of any iterable, one at a time. Lists and tuples are read in
// place (their length rechecked at every step, as a codec may run Python
// code); anything else is iterated, and its __len__, which may lie, is never
// asked.
class Source {
 public:
  explicit Source(const py::handle& items) {
    PyObject* object = items.ptr();
    if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object)) {
      throw py::type_error(std::string("expected an iterable of items, not one ") +
                           Py_TYPE(object)->tp_name + ": wrap a single item in a list");
    }
    auto iterable = py::reinterpret_borrow<py::object>(object);
    // pandas and numpy give their items fastest through tolist().
    if (!PyList_Check(object) && !PyTuple_Check(object) && py::hasattr(iterable, "tolist") &&
        !py::isinstance<py::type>(iterable)) {
      py::object list = iterable.attr("tolist")();
      if (PyList_Check(list.ptr())) iterable = std::move(list);
    }
    if (PyList_Check(iterable.ptr()) || PyTuple_Check(iterable.ptr())) {
      sequence_ = std::move(iterable);
    } else {
      // TypeError for what is not iterable.
      iterator_ = py::reinterpret_steal<py::object>(PyObject_GetIter(iterable.ptr()));
      if (!iterator_) throw py::error_already_set();
    }
  }

  // The next item, or a null object at the end.
  py::object Next() {
    if (sequence_) {
      PyObject* s = sequence_.ptr();
      if (next_ >= Py_SIZE(s)) return {};
      PyObject* item = PyList_Check(s) ? PyList_GET_ITEM(s, next_) : PyTuple_GET_ITEM(s, next_);
      ++next_;
      return py::reinterpret_borrow<py::object>(item);
    }
    PyObject* item = PyIter_Next(iterator_.ptr());
    if (item == nullptr && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(item);
  }

 private:
  py::object sequence_;
  Py_ssize_t next_ = 0;
  py::object iterator_;
};

// A chunk of items as bytes, one after another; reused from chunk to chunk
// so that its buffers are allocated once. Item i of the chunk is item
// base + i of the call.
struct Batch {
  std::string bytes;
  std::vector<std::size_t> ends;  // item i is bytes[ends[i-1] .. ends[i])
  std::vector<bool> isStr;        // item i came as str
  std::size_t count = 0;
  std::size_t base = 0;

  [[nodiscard]] std::string_view Item(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }
};

// Items per chunk, and bytes after which a chunk is closed: enough to make
// releasing the GIL cheap, little enough that the buffers stay warm.
constexpr std::size_t kChunkItems = 16384;
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// Reads the next chunk into `batch`, which starts at item `base`. Returns
// false when the items have run out (the chunk may still hold some).
bool Gather(Source& source, std::size_t base, Role role, const CodePage& codePage,
            Failures& failures, Batch& batch) {
  batch.bytes.clear();
  batch.ends.clear();
  batch.isStr.clear();
  batch.count = 0;
  batch.base = base;
  while (batch.count < kChunkItems && batch.bytes.size() < kChunkBytes &&
         base + batch.count < failures.limit()) {
    const py::object item = source.Next();
    if (!item) return false;
    if (!AppendBytes(item.ptr(), role, codePage, batch.bytes)) {
      failures.Add(base + batch.count, TakeError());
    }
    batch.ends.push_back(batch.bytes.size());
    batch.isStr.push_back(PyUnicode_Check(item.ptr()) != 0);
    ++batch.count;
  }
  return true;
}

// What is done to each item.
enum class Work { kEncode, kDecode, kRekey, kCheck };

// The work and what it needs, for one call.
struct Job {
  Work work = Work::kDecode;
  std::string key;     // decode, rekey: the old key; encode: the key
  std::string newKey;  // rekey
  bool strict = false;
};

// What the core made of each item, without the GIL: the output bytes one
// item after another, and the failures as values.
struct Results {
  std::string bytes;
  std::vector<std::size_t> ends;
  std::vector<std::pair<std::size_t, varnok::EConvertError>> seedErrors;
  std::vector<std::pair<std::size_t, varnok::CanonicalFindings>>
      findings;  // not canonical, or check

  [[nodiscard]] std::string_view Item(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }
};

// Output bytes of one item of `n` bytes; for decoding and rekeying, when its
// seed pair is readable (else nothing is written).
std::size_t OutputSize(Work work, std::size_t n) {
  switch (work) {
    case Work::kEncode:
      return varnok::EncodedLength(n);
    case Work::kDecode:
      return varnok::DecodedLength(n);
    case Work::kRekey:
      return varnok::EncodedLength(varnok::DecodedLength(n));
    case Work::kCheck:
      return 0;
  }
  return 0;
}

// The streaming objects write whole pieces into at least this much room
// beyond an item's own result.
constexpr std::size_t kSlack = 8;

// Runs the job over the items that have not failed. The core's objects are
// made once for all items; its errors are kept as values. The GIL is
// released while it runs.
void Run(const Job& job, const Batch& batch, Failures& failures, bool releaseGil,
         Results& results) {
  std::optional<py::gil_scoped_release> released;
  if (releaseGil) released.emplace();
  results.seedErrors.clear();
  results.findings.clear();
  std::size_t total = kSlack;
  for (std::size_t i = 0; i < batch.count; ++i) {
    const std::size_t n = OutputSize(job.work, batch.Item(i).size());
    if (n > SIZE_MAX - total) throw varnok::EOutOfMemory();
    total += n;
  }
  if (results.bytes.size() < total) results.bytes.resize(total);
  results.ends.resize(batch.count);

  std::optional<varnok::Encoder> encoder;
  std::optional<varnok::Decoder> decoder;
  std::optional<varnok::Rekeyer> rekeyer;
  if (job.work == Work::kEncode) encoder.emplace(job.key);
  if (job.work == Work::kDecode) decoder.emplace(job.key);
  if (job.work == Work::kRekey) rekeyer.emplace(job.key, job.newKey);

  std::size_t end = 0;
  for (std::size_t i = 0; i < batch.count; ++i) {
    results.ends[i] = end;
    const std::size_t index = batch.base + i;
    if (failures.Failed(index)) continue;
    const std::string_view in = batch.Item(i);
    // Room for this item and the slack; later items' room is written later.
    const std::span<char> out(results.bytes.data() + end, results.bytes.size() - end);
    if (job.work == Work::kCheck || job.strict) {
      const varnok::CanonicalFindings found = varnok::CheckCanonical(in);
      if (job.work == Work::kCheck) {
        results.findings.emplace_back(i, found);
        continue;
      }
      // An unreadable seed pair is reported as the decoder reports it.
      if (!found.unreadableSeed && !found.Canonical()) {
        results.findings.emplace_back(i, found);
        failures.Mark(index);
        continue;
      }
    }
    try {
      std::size_t written = 0;
      if (encoder) {
        encoder->Start(out);
        written = varnok::Encoder::kSeedPairSize;
        written += encoder->Update(in, out.subspan(written));
      } else if (decoder) {
        decoder->Start();
        written = decoder->Update(in, out);
        written += decoder->Finish(out.subspan(written));
      } else {
        rekeyer->Start();
        written = rekeyer->Update(in, out);
        written += rekeyer->Finish(out.subspan(written));
      }
      end += written;
    } catch (const varnok::EConvertError& e) {
      results.seedErrors.emplace_back(i, e);
      failures.Mark(index);
    }
    results.ends[i] = end;
  }
}

// With the GIL again: the core's failures as Python exceptions.
void AddCoreFailures(const Job& job, const Batch& batch, const Results& results,
                     const CodePage& codePage, Failures& failures) {
  if (!failures.Raising()) return;  // already marked; no exception needed
  for (const auto& [i, error] : results.seedErrors) {
    failures.Add(batch.base + i,
                 MakeConvertError(error.SeedPair(), codePage.name(), batch.isStr[i]));
  }
  if (job.work == Work::kCheck) return;
  for (const auto& [i, found] : results.findings) {
    failures.Add(batch.base + i, MakeNotCanonicalError(found));
  }
}

// Cipher text as str: ASCII, so built directly.
PyObject* AsciiStr(std::string_view chars) {
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(chars.size()), 127);
  if (s != nullptr) std::copy(chars.begin(), chars.end(), static_cast<char*>(PyUnicode_DATA(s)));
  return s;
}

// Decoded text: bytes, or str through the code page.
PyObject* TextObject(std::string_view text, const CodePage& codePage) {
  if (codePage.name() == nullptr) {
    return PyBytes_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  }
  return PyUnicode_Decode(text.data(), static_cast<Py_ssize_t>(text.size()), codePage.name(),
                          "strict");
}

// Appends the chunk's results to `list`: one object per item, None where an
// item failed. Returns false, having appended nothing more, at a failure
// under errors="raise".
bool AppendResults(const Job& job, const Batch& batch, const Results& results,
                   const CodePage& codePage, Failures& failures, const py::list& list) {
  AddCoreFailures(job, batch, results, codePage, failures);
  std::size_t nextFinding = 0;
  for (std::size_t i = 0; i < batch.count; ++i) {
    const std::size_t index = batch.base + i;
    PyObject* value = nullptr;
    if (!failures.Failed(index)) {
      switch (job.work) {
        case Work::kEncode:
        case Work::kRekey:
          value = AsciiStr(results.Item(i));
          break;
        case Work::kDecode:
          value = TextObject(results.Item(i), codePage);
          break;
        case Work::kCheck:
          while (results.findings[nextFinding].first != i) ++nextFinding;
          value = AsciiStr(varnok::DescribeFindings(results.findings[nextFinding].second));
          break;
      }
      if (value == nullptr) {
        if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
        failures.Add(index, TakeError());
      }
    }
    if (failures.Failed(index)) {
      if (failures.Raising()) return false;
      value = Py_NewRef(Py_None);
    }
    const auto owned = py::reinterpret_steal<py::object>(value);
    if (PyList_Append(list.ptr(), owned.ptr()) != 0) throw py::error_already_set();
  }
  return true;
}

// One call: converts the arguments, runs the job over the items, gives the
// results. For the one-item functions, `items` is a one-item tuple.
py::list Call(const Job& job, const py::handle& items, const CodePage& codePage, Role role,
              const std::string& errors, bool many) {
  Failures failures(PolicyOf(errors));
  Source source(items);
  py::list list;
  Batch batch;
  Results results;
  for (bool more = true; more;) {
    more = Gather(source, list.size(), role, codePage, failures, batch);
    if (batch.count == 0) break;
    const bool releaseGil = many || batch.bytes.size() >= kReleaseGilFrom;
    Run(job, batch, failures, releaseGil, results);
    more = AppendResults(job, batch, results, codePage, failures, list) && more;
  }
  failures.RaiseFirst(many);
  return list;
}

Job MakeJob(Work work, const CodePage& codePage, const py::handle& key, bool strict,
            const py::handle& newKey = py::handle()) {
  Job job;
  job.work = work;
  job.strict = strict;
  if (key) job.key = BytesOf(key, Role::kKey, codePage);
  if (newKey) job.newKey = BytesOf(newKey, Role::kKey, codePage);
  return job;
}

py::object One(const py::list& results) { return results[0]; }

py::tuple Single(const py::handle& item) {
  return py::make_tuple(py::reinterpret_borrow<py::object>(item));
}

// ---------------------------------------------------------------------------
// The functions
// ---------------------------------------------------------------------------

py::object Encode(const py::handle& text, const py::handle& key,
                  const std::optional<std::string>& codepage) {
  const CodePage cp(codepage);
  return One(
      Call(MakeJob(Work::kEncode, cp, key, false), Single(text), cp, Role::kText, "raise", false));
}

py::object Decode(const py::handle& cipher, const py::handle& key,
                  const std::optional<std::string>& codepage, bool strict) {
  const CodePage cp(codepage);
  return One(Call(MakeJob(Work::kDecode, cp, key, strict), Single(cipher), cp, Role::kCipher,
                  "raise", false));
}

py::object Rekey(const py::handle& cipher, const py::handle& oldKey, const py::handle& newKey,
                 const std::optional<std::string>& codepage, bool strict) {
  const CodePage cp(codepage);
  return One(Call(MakeJob(Work::kRekey, cp, oldKey, strict, newKey), Single(cipher), cp,
                  Role::kCipher, "raise", false));
}

py::object Check(const py::handle& cipher, const std::optional<std::string>& codepage) {
  const CodePage cp(codepage);
  return One(Call(MakeJob(Work::kCheck, cp, py::handle(), false), Single(cipher), cp, Role::kCipher,
                  "raise", false));
}

py::list EncodeMany(const py::handle& texts, const py::handle& key,
                    const std::optional<std::string>& codepage, const std::string& errors) {
  const CodePage cp(codepage);
  return Call(MakeJob(Work::kEncode, cp, key, false), texts, cp, Role::kText, errors, true);
}

py::list DecodeMany(const py::handle& ciphers, const py::handle& key,
                    const std::optional<std::string>& codepage, const std::string& errors,
                    bool strict) {
  const CodePage cp(codepage);
  return Call(MakeJob(Work::kDecode, cp, key, strict), ciphers, cp, Role::kCipher, errors, true);
}

py::list RekeyMany(const py::handle& ciphers, const py::handle& oldKey, const py::handle& newKey,
                   const std::optional<std::string>& codepage, const std::string& errors,
                   bool strict) {
  const CodePage cp(codepage);
  return Call(MakeJob(Work::kRekey, cp, oldKey, strict, newKey), ciphers, cp, Role::kCipher, errors,
              true);
}

py::list CheckMany(const py::handle& ciphers, const std::optional<std::string>& codepage,
                   const std::string& errors) {
  const CodePage cp(codepage);
  return Call(MakeJob(Work::kCheck, cp, py::handle(), false), ciphers, cp, Role::kCipher, errors,
              true);
}

}  // namespace

PYBIND11_MODULE(varnok, m) {
  // The docstrings carry the signatures as Python users write them.
  py::options options;
  options.disable_function_signatures();

  m.doc() = R"(Varnok: a reversible text cipher with a fixed stored format.

Cipher text is a string of uppercase hexadecimal digit pairs: a random seed
pair, then one pair per text byte. Texts and keys are bytes; with codepage=
(a Python codec name such as "cp1252") they may be str, converted strictly
as the host programs' code page holds them. An empty key means FALLBACK_KEY.
The *_many functions take any iterable (a list, a pandas Series, ...), return
a list, and release the GIL while the cipher runs.

The cipher obfuscates; it does not protect.)";

  convertErrorType = PyErr_NewExceptionWithDoc(
      "varnok.ConvertError",
      "The cipher text's seed pair is unreadable.\n\nstr(error) is the message, for example "
      "\"'$ZZ' is not a valid integer value\"; .seed_pair is the pair as found (0 to 2 "
      "characters), bytes or str as the cipher text was given.",
      PyExc_ValueError, nullptr);
  if (convertErrorType == nullptr) throw py::error_already_set();
  py::setattr(py::handle(convertErrorType), "seed_pair", py::none());
  m.add_object("ConvertError", py::handle(convertErrorType));
  notCanonicalErrorType = PyErr_NewExceptionWithDoc(
      "varnok.NotCanonicalError",
      "Under strict=True: cipher text that is not as an encoder writes it (uppercase "
      "hexadecimal pairs, even length); str(error) says what was found.",
      PyExc_ValueError, nullptr);
  if (notCanonicalErrorType == nullptr) throw py::error_already_set();
  m.add_object("NotCanonicalError", py::handle(notCanonicalErrorType));

  m.attr("FALLBACK_KEY") = py::bytes(std::string(varnok::FallbackKey()));
  m.attr("__version__") = VARNOK_VERSION;

  using py::arg;
  m.def("encode", &Encode, arg("text"), arg("key"), py::kw_only(), arg("codepage") = py::none(),
        R"(encode(text, key, *, codepage=None) -> str

Encodes text with key under a fresh seed; returns the cipher text, 2 + 2 *
len(text) characters. text and key are bytes, or str with codepage=. Raises
TypeError for str without codepage=, UnicodeEncodeError for a character the
code page cannot hold, MemoryError.)");
  m.def("decode", &Decode, arg("cipher"), arg("key"), py::kw_only(), arg("codepage") = py::none(),
        arg("strict") = false,
        R"(decode(cipher, key, *, codepage=None, strict=False) -> bytes | str

Decodes cipher text (str or bytes) with the key it was encoded with. Returns
bytes, or str through codepage=. Reading is lenient: either case, a value
pair that is not hexadecimal repeats the previous value, an odd last
character is ignored; with strict=True cipher text that is not canonical
raises NotCanonicalError instead. A text byte 0 comes back as 255.
Raises ConvertError when the seed pair is unreadable, UnicodeDecodeError
when the text does not fit the code page, MemoryError.)");
  m.def("encode_many", &EncodeMany, arg("texts"), arg("key"), py::kw_only(),
        arg("codepage") = py::none(), arg("errors") = "raise",
        R"(encode_many(texts, key, *, codepage=None, errors="raise") -> list

encode() over any iterable of texts, each under a fresh seed; returns a list
of cipher texts in order. The GIL is released while the cipher runs.
errors="raise" raises the first failing item's error (its note says which
item); errors="none" puts None in a failing item's place.)");
  m.def("decode_many", &DecodeMany, arg("ciphers"), arg("key"), py::kw_only(),
        arg("codepage") = py::none(), arg("errors") = "raise", arg("strict") = false,
        R"(decode_many(ciphers, key, *, codepage=None, errors="raise", strict=False) -> list

decode() over any iterable of cipher texts, for example a pandas Series:
    df["text"] = varnok.decode_many(df["cipher"], key)
Returns a list in order. The GIL is released while the cipher runs.
errors="raise" raises the first failing item's error (its note says which
item); errors="none" puts None in a failing item's place.)");
  m.def("rekey", &Rekey, arg("cipher"), arg("old_key"), arg("new_key"), py::kw_only(),
        arg("codepage") = py::none(), arg("strict") = false,
        R"(rekey(cipher, old_key, new_key, *, codepage=None, strict=False) -> str

Decodes cipher text with old_key and encodes the text with new_key under a
fresh seed, in one pass: the text itself never becomes a Python object.
Raises as decode() does.)");
  m.def(
      "rekey_many", &RekeyMany, arg("ciphers"), arg("old_key"), arg("new_key"), py::kw_only(),
      arg("codepage") = py::none(), arg("errors") = "raise", arg("strict") = false,
      R"(rekey_many(ciphers, old_key, new_key, *, codepage=None, errors="raise", strict=False) -> list

rekey() over any iterable of cipher texts; errors= as for decode_many().)");
  m.def("check", &Check, arg("cipher"), py::kw_only(), arg("codepage") = py::none(),
        R"(check(cipher, *, codepage=None) -> str

Says whether cipher text is canonical, as an encoder writes it: "canonical",
or what it holds instead, for example "odd length; lowercase digits" or
"2 pairs not hexadecimal, the first at character 5". Needs no key.)");
  m.def("check_many", &CheckMany, arg("ciphers"), py::kw_only(), arg("codepage") = py::none(),
        arg("errors") = "raise",
        R"(check_many(ciphers, *, codepage=None, errors="raise") -> list

check() over any iterable of cipher texts, for finding damaged rows:
    bad = df[[r != "canonical" for r in varnok.check_many(df["cipher"])]]
errors="none" puts None where an item is not cipher text at all (None, a
number, a character outside the code page).)");
}
