// The compiled module varnok._varnok, which the package varnok wraps
// (python/varnok/__init__.py: the signatures, the docstrings, the warnings
// and pandas). Conversion lives in conversion.cpp, the running of items in
// batch.cpp.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "batch.hpp"
#include "conversion.hpp"
#include "exceptions.hpp"
#include "varnok/cipher.hpp"

namespace py = pybind11;

namespace {

using varnok::python::BytesOf;
using varnok::python::CodePage;
using varnok::python::Job;
using varnok::python::Outcome;
using varnok::python::PolicyOf;
using varnok::python::Role;
using varnok::python::RunMany;
using varnok::python::RunOne;
using varnok::python::Work;

// Turns a call's Python arguments into a Job. The handles only borrow their objects, but the keys
// are copied into the Job as std::string, so the cipher can read them with the GIL released. A
// null handle means the call has no such key, and the field stays empty. The defaults suit the
// single-item functions, which take neither a new key nor a thread count.
Job MakeJob(Work work, const CodePage& codePage, const py::handle& key, bool strict,
            const py::handle& newKey = py::handle(), long threads = 1) {
  Job job;
  job.work = work;
  job.strict = strict;
  // Checked before the keys are converted, so a call with both a bad thread count and a bad key
  // reports the thread count. 1024 passes; 1025 and -1 raise ValueError.
  job.threads = varnok::python::ThreadsOf(threads);
  // This tests for a null handle, not for Python truth: b"" and None are both non-null, so both go
  // to BytesOf.
  if (key) job.key = BytesOf(key, Role::kKey, codePage);
  if (newKey) job.newKey = BytesOf(newKey, Role::kKey, codePage);
  return job;
}

py::object FirstOr(const py::object& list) {
  return list.is_none() ? py::none() : py::object(py::list(list)[0]);
}

// One item: (result, what is to be told of it, or None).
py::tuple One(const Outcome& outcome) {
  if (outcome.zeroTexts != 0) return py::make_tuple(outcome.results[0], outcome.firstZeroMessage);
  return py::make_tuple(outcome.results[0], FirstOr(outcome.findings));
}

py::tuple Encode(const py::handle& text, const py::handle& key,
                 const std::optional<std::string>& codepage, bool strict) {
  const CodePage cp(codepage);
  return One(RunOne(MakeJob(Work::kEncode, cp, key, strict), text, cp, Role::kText));
}

py::tuple Decode(const py::handle& cipher, const py::handle& key,
                 const std::optional<std::string>& codepage, bool strict) {
  const CodePage cp(codepage);
  Job job = MakeJob(Work::kDecode, cp, key, strict);
  job.wantFindings = true;
  return One(RunOne(job, cipher, cp, Role::kCipher));
}

py::tuple Rekey(const py::handle& cipher, const py::handle& oldKey, const py::handle& newKey,
                const std::optional<std::string>& codepage, bool strict) {
  const CodePage cp(codepage);
  Job job = MakeJob(Work::kRekey, cp, oldKey, strict, newKey);
  job.wantFindings = true;
  return One(RunOne(job, cipher, cp, Role::kCipher));
}

py::object Check(const py::handle& cipher, const std::optional<std::string>& codepage) {
  const CodePage cp(codepage);
  return RunOne(MakeJob(Work::kCheck, cp, py::handle(), false), cipher, cp, Role::kCipher)
      .results[0];
}

py::tuple EncodeMany(const py::handle& texts, const py::handle& key,
                     const std::optional<std::string>& codepage, const std::string& errors,
                     bool strict, long threads) {
  const CodePage cp(codepage);
  const Job job = MakeJob(Work::kEncode, cp, key, strict, py::handle(), threads);
  const Outcome outcome = RunMany(job, texts, cp, Role::kText, PolicyOf(errors));
  return py::make_tuple(outcome.results, outcome.zeroTexts, outcome.firstZeroItem,
                        outcome.firstZeroMessage);
}

py::tuple DecodeMany(const py::handle& ciphers, const py::handle& key,
                     const std::optional<std::string>& codepage, const std::string& errors,
                     bool strict, long threads, bool findings) {
  const CodePage cp(codepage);
  Job job = MakeJob(Work::kDecode, cp, key, strict, py::handle(), threads);
  job.wantFindings = findings;
  const Outcome outcome = RunMany(job, ciphers, cp, Role::kCipher, PolicyOf(errors));
  return py::make_tuple(outcome.results, outcome.repaired, outcome.findings);
}

py::tuple RekeyMany(const py::handle& ciphers, const py::handle& oldKey, const py::handle& newKey,
                    const std::optional<std::string>& codepage, const std::string& errors,
                    bool strict, long threads, bool findings) {
  const CodePage cp(codepage);
  Job job = MakeJob(Work::kRekey, cp, oldKey, strict, newKey, threads);
  job.wantFindings = findings;
  const Outcome outcome = RunMany(job, ciphers, cp, Role::kCipher, PolicyOf(errors));
  return py::make_tuple(outcome.results, outcome.repaired, outcome.findings);
}

py::list CheckMany(const py::handle& ciphers, const std::optional<std::string>& codepage,
                   const std::string& errors, long threads) {
  const CodePage cp(codepage);
  const Job job = MakeJob(Work::kCheck, cp, py::handle(), false, py::handle(), threads);
  return RunMany(job, ciphers, cp, Role::kCipher, PolicyOf(errors)).results;
}

}  // namespace

PYBIND11_MODULE(_varnok, m) {
  m.doc() = "The compiled part of the package varnok, which documents and wraps it.";

  varnok::python::AddExceptionTypes(
      m, {.convertError = R"(The cipher text's seed pair is unreadable.

str(error) is the message, for example "'$ZZ' is not a valid integer value",
the pair in it escaped: a backslash as two, every byte outside printable
ASCII (a control character, say) as \xHH. .seed_pair is the pair as found
(0 to 2 characters), bytes or str as the cipher text was given.)",
          .notCanonicalError = R"(Under strict=True: cipher text that is not as an encoder writes it
(uppercase hexadecimal pairs, even length). str(error) is "cipher text is not canonical: "
and what was found, such as "odd length"; .findings holds those words alone.)",
          .zeroByteError = R"(Under strict=True: a text to encode holds byte 0, which the cipher
cannot keep (it decodes as 255); str(error) says where.)"});

  m.attr("FALLBACK_KEY") = py::bytes(std::string(varnok::FallbackKey()));
  m.attr("__version__") = VARNOK_VERSION;

  // The package's functions call these with every argument given.
  using py::arg;
  m.def("encode", &Encode, arg("text"), arg("key"), arg("codepage"), arg("strict"));
  m.def("decode", &Decode, arg("cipher"), arg("key"), arg("codepage"), arg("strict"));
  m.def("rekey", &Rekey, arg("cipher"), arg("old_key"), arg("new_key"), arg("codepage"),
        arg("strict"));
  m.def("check", &Check, arg("cipher"), arg("codepage"));
  m.def("encode_many", &EncodeMany, arg("texts"), arg("key"), arg("codepage"), arg("errors"),
        arg("strict"), arg("threads"));
  m.def("decode_many", &DecodeMany, arg("ciphers"), arg("key"), arg("codepage"), arg("errors"),
        arg("strict"), arg("threads"), arg("findings"));
  m.def("rekey_many", &RekeyMany, arg("ciphers"), arg("old_key"), arg("new_key"), arg("codepage"),
        arg("errors"), arg("strict"), arg("threads"), arg("findings"));
  m.def("check_many", &CheckMany, arg("ciphers"), arg("codepage"), arg("errors"), arg("threads"));
}
