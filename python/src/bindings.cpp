// The Python module `varnok`: its functions, their arguments and their
// docstrings, which are the module's only ones (the stub varnok.pyi is given
// them when it is built). Conversion lives in conversion.cpp, the running of
// items in batch.cpp.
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
using varnok::python::PolicyOf;
using varnok::python::Role;
using varnok::python::RunMany;
using varnok::python::RunOne;
using varnok::python::Work;

Job MakeJob(Work work, const CodePage& codePage, const py::handle& key, bool strict,
            const py::handle& newKey = py::handle(), long threads = 1) {
  Job job;
  job.work = work;
  job.strict = strict;
  job.threads = varnok::python::ThreadsOf(threads);
  if (key) job.key = BytesOf(key, Role::kKey, codePage);
  if (newKey) job.newKey = BytesOf(newKey, Role::kKey, codePage);
  return job;
}

py::object Encode(const py::handle& text, const py::handle& key,
                  const std::optional<std::string>& codepage) {
  const CodePage cp(codepage);
  return RunOne(MakeJob(Work::kEncode, cp, key, false), text, cp, Role::kText);
}

py::object Decode(const py::handle& cipher, const py::handle& key,
                  const std::optional<std::string>& codepage, bool strict) {
  const CodePage cp(codepage);
  return RunOne(MakeJob(Work::kDecode, cp, key, strict), cipher, cp, Role::kCipher);
}

py::object Rekey(const py::handle& cipher, const py::handle& oldKey, const py::handle& newKey,
                 const std::optional<std::string>& codepage, bool strict) {
  const CodePage cp(codepage);
  return RunOne(MakeJob(Work::kRekey, cp, oldKey, strict, newKey), cipher, cp, Role::kCipher);
}

py::object Check(const py::handle& cipher, const std::optional<std::string>& codepage) {
  const CodePage cp(codepage);
  return RunOne(MakeJob(Work::kCheck, cp, py::handle(), false), cipher, cp, Role::kCipher);
}

py::list EncodeMany(const py::handle& texts, const py::handle& key,
                    const std::optional<std::string>& codepage, const std::string& errors,
                    long threads) {
  const CodePage cp(codepage);
  const Job job = MakeJob(Work::kEncode, cp, key, false, py::handle(), threads);
  return RunMany(job, texts, cp, Role::kText, PolicyOf(errors));
}

py::list DecodeMany(const py::handle& ciphers, const py::handle& key,
                    const std::optional<std::string>& codepage, const std::string& errors,
                    bool strict, long threads) {
  const CodePage cp(codepage);
  const Job job = MakeJob(Work::kDecode, cp, key, strict, py::handle(), threads);
  return RunMany(job, ciphers, cp, Role::kCipher, PolicyOf(errors));
}

py::list RekeyMany(const py::handle& ciphers, const py::handle& oldKey, const py::handle& newKey,
                   const std::optional<std::string>& codepage, const std::string& errors,
                   bool strict, long threads) {
  const CodePage cp(codepage);
  const Job job = MakeJob(Work::kRekey, cp, oldKey, strict, newKey, threads);
  return RunMany(job, ciphers, cp, Role::kCipher, PolicyOf(errors));
}

py::list CheckMany(const py::handle& ciphers, const std::optional<std::string>& codepage,
                   const std::string& errors, long threads) {
  const CodePage cp(codepage);
  const Job job = MakeJob(Work::kCheck, cp, py::handle(), false, py::handle(), threads);
  return RunMany(job, ciphers, cp, Role::kCipher, PolicyOf(errors));
}

}  // namespace

PYBIND11_MODULE(varnok, m) {
  // The docstrings carry the signatures as Python users write them.
  py::options options;
  options.disable_function_signatures();

  m.doc() = R"(Varnok: a reversible text cipher with a fixed stored format.

Cipher text is a string of uppercase hexadecimal digit pairs: a random seed
pair, then one pair per text byte. Texts and keys are bytes; with codepage=
(a Windows code page such as "cp1252", "cp932" or "windows-1252") they may
be str, converted strictly as Windows converts them, through the same tables
as the varnok tool and the database functions (not Python's codecs: cp1252
reads 0x81 as U+0081, as Windows does); a page must hold ASCII as ASCII and
its characters in one or two bytes. An empty key means FALLBACK_KEY.
The *_many functions take any iterable (a list, a pandas Series, ...), return
a list, and release the GIL while the cipher runs.

The cipher obfuscates; it does not protect.)";

  varnok::python::AddExceptionTypes(
      m, {.convertError = R"(The cipher text's seed pair is unreadable.

str(error) is the message, for example "'$ZZ' is not a valid integer value",
the pair in it escaped: a backslash as two, every byte outside printable
ASCII (a control character, say) as \xHH. .seed_pair is the pair as found
(0 to 2 characters), bytes or str as the cipher text was given.)",
          .notCanonicalError = R"(Under strict=True: cipher text that is not as an encoder writes it
(uppercase hexadecimal pairs, even length); str(error) says what was found.)"});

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
        arg("codepage") = py::none(), arg("errors") = "raise", arg("threads") = 1,
        R"(encode_many(texts, key, *, codepage=None, errors="raise", threads=1) -> list

encode() over any iterable of texts, each under a fresh seed; returns a list
of cipher texts in order. The GIL is released while the cipher runs.
A missing value (None, NaN, pandas.NA) gives None. errors="raise" raises
the first failing item's error (its note says which item); errors="none"
puts None in a failing item's place. MemoryError, KeyboardInterrupt and
whatever else is not an Exception end the call under either.
threads=N runs the cipher on N threads (0: one per core) while the items
are read and the results made on this one; the results are the same
whatever N.)");
  m.def(
      "decode_many", &DecodeMany, arg("ciphers"), arg("key"), py::kw_only(),
      arg("codepage") = py::none(), arg("errors") = "raise", arg("strict") = false,
      arg("threads") = 1,
      R"(decode_many(ciphers, key, *, codepage=None, errors="raise", strict=False, threads=1) -> list

decode() over any iterable of cipher texts, for example a pandas Series:
    df["text"] = varnok.decode_many(df["cipher"], key)
Returns a list in order. The GIL is released while the cipher runs.
A missing value (None, NaN, pandas.NA) gives None. errors="raise" raises
the first failing item's error (its note says which item); errors="none"
puts None in a failing item's place. MemoryError, KeyboardInterrupt and
whatever else is not an Exception end the call under either.
threads=N runs the cipher on N threads (0: one per core) while the items
are read and the results made on this one; the results are the same
whatever N.)");
  m.def("rekey", &Rekey, arg("cipher"), arg("old_key"), arg("new_key"), py::kw_only(),
        arg("codepage") = py::none(), arg("strict") = false,
        R"(rekey(cipher, old_key, new_key, *, codepage=None, strict=False) -> str

Decodes cipher text with old_key and encodes the text with new_key under a
fresh seed, in one pass: the text itself never becomes a Python object.
Raises as decode() does.)");
  m.def(
      "rekey_many", &RekeyMany, arg("ciphers"), arg("old_key"), arg("new_key"), py::kw_only(),
      arg("codepage") = py::none(), arg("errors") = "raise", arg("strict") = false,
      arg("threads") = 1,
      R"(rekey_many(ciphers, old_key, new_key, *, codepage=None, errors="raise", strict=False, threads=1) -> list

rekey() over any iterable of cipher texts; errors= and threads= as for
decode_many().)");
  m.def("check", &Check, arg("cipher"), py::kw_only(), arg("codepage") = py::none(),
        R"(check(cipher, *, codepage=None) -> str

Says whether cipher text is canonical, as an encoder writes it: "canonical",
or what it holds instead, for example "odd length; lowercase digits" or
"2 pairs not hexadecimal, the first at character 5". Needs no key.)");
  m.def("check_many", &CheckMany, arg("ciphers"), py::kw_only(), arg("codepage") = py::none(),
        arg("errors") = "raise", arg("threads") = 1,
        R"(check_many(ciphers, *, codepage=None, errors="raise", threads=1) -> list

check() over any iterable of cipher texts, for finding damaged rows:
    bad = df[[r != "canonical" for r in varnok.check_many(df["cipher"])]]
A missing value (None, NaN, pandas.NA) gives None; errors= as for
decode_many(): "none" puts None where an item is not cipher text at all (a
number, a character outside the code page); threads= as for decode_many().)");
}
