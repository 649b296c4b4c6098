#include "batch.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "exceptions.hpp"
#include "thread_crew.hpp"
#include "varnok/batch.hpp"
#include "varnok/cipher.hpp"
#include "varnok/item_runners.hpp"
#include "varnok/thread_count.hpp"

namespace varnok::python {
namespace {

// Inputs this large release the GIL in the one-item functions too.
constexpr std::size_t kReleaseGilFrom = std::size_t{64} << 10;

// Items per chunk, and bytes after which a chunk is closed: enough to make
// releasing the GIL cheap, little enough that the buffers stay warm.
constexpr std::size_t kChunkItems = 16384;
constexpr std::size_t kChunkBytes = std::size_t{4} << 20;

// ---------------------------------------------------------------------------
// The failure policy
// ---------------------------------------------------------------------------

// Adds `note` to `error`'s notes: by add_note from Python 3.11, which shows
// them in tracebacks; before, in __notes__ as add_note keeps them.
void AddNote(const py::object& error, const std::string& note) {
  if (py::hasattr(error, "add_note")) {
    error.attr("add_note")(note);
    return;
  }
  if (!py::hasattr(error, "__notes__")) error.attr("__notes__") = py::list();
  error.attr("__notes__").attr("append")(note);
}

// A new reference to None (Py_NewRef is Python 3.10's).
PyObject* NewNone() {
  Py_INCREF(Py_None);
  return Py_None;
}

// Which items failed, and, under errors="raise", the first failure, after
// which nothing more is done.
class Failures {
 public:
  explicit Failures(ErrorPolicy policy) : policy_(policy) {}

  [[nodiscard]] bool Raising() const { return policy_ == ErrorPolicy::kRaise; }

  // Items from here on are not to be worked on.
  [[nodiscard]] std::size_t limit() const { return limit_; }
  [[nodiscard]] bool Failed(std::size_t index) const {
    return index >= limit_ || (index < failed_.size() && failed_[index]);
  }

  // Without the GIL: `index` failed; its exception, if needed, comes later.
  void Mark(std::size_t index) {
    if (Raising()) {
      if (index < limit_) limit_ = index;
      return;
    }
    if (failed_.size() <= index) failed_.resize(index + 1, false);
    failed_[index] = true;
  }

  // Whether the exception of a failure at `index` would be raised: only the
  // first failure's is, and only under errors="raise".
  [[nodiscard]] bool Wants(std::size_t index) const {
    return Raising() && index <= limit_ && (!first_ || index < firstIndex_);
  }

  // With the GIL: `index` failed with `error`.
  void Add(std::size_t index, py::object error) {
    if (Wants(index)) {
      first_ = std::move(error);
      firstIndex_ = index;
    }
    Mark(index);
  }

  // Raises the first failure under errors="raise", noting its place when
  // there are many items.
  void RaiseFirst(bool many) const {
    if (!Raising() || !first_) return;
    if (many) AddNote(first_, "at item " + std::to_string(firstIndex_));
    Raise(first_);
  }

 private:
  ErrorPolicy policy_;
  std::size_t limit_ = SIZE_MAX;
  std::vector<bool> failed_;
  py::object first_;
  std::size_t firstIndex_ = SIZE_MAX;
};

// ---------------------------------------------------------------------------
// Items from Python
// ---------------------------------------------------------------------------

// Whether `object` is a data frame (pandas' or another library's of that
// name), whose items are its column names, not its values.
bool IsDataFrame(PyObject* object) {
  const py::tuple mro = py::type::handle_of(py::handle(object)).attr("__mro__");
  for (const py::handle type : mro) {
    const std::string_view name = reinterpret_cast<PyTypeObject*>(type.ptr())->tp_name;
    const std::size_t dot = name.rfind('.');
    if (name.substr(dot == std::string_view::npos ? 0 : dot + 1) == "DataFrame") return true;
  }
  return false;
}

// Whether `object`'s type is one of numpy's or pandas' own, whose tolist()
// gives the items that iterating gives, only faster.
bool FromNumpyOrPandas(PyObject* object) {
  const py::object module = py::type::handle_of(py::handle(object)).attr("__module__");
  if (!PyUnicode_Check(module.ptr())) return false;
  const auto name = module.cast<std::string_view>();
  return name == "numpy" || name.starts_with("numpy.") || name.starts_with("pandas.");
}

// The items of an iterable, one at a time. Exact lists and tuples are read
// in place (their length rechecked at every step, as a codec may run Python
// code); anything else, subclasses included, through its iterator, and its
// __len__, which may lie, is never asked.
class Source {
 public:
  // The items of `items`, an iterable of them.
  static Source ForItems(const py::handle& items) {
    PyObject* object = items.ptr();
    if (PyUnicode_Check(object) || PyBytes_Check(object) || PyByteArray_Check(object) ||
        PyMemoryView_Check(object)) {
      throw py::type_error(std::string("expected an iterable of items, not one ") +
                           Py_TYPE(object)->tp_name + ": wrap a single item in a list");
    }
    if (IsDataFrame(object)) {
      throw py::type_error(
          "expected an iterable of items, not a DataFrame, whose items are its column names: "
          "pass one column, for example df[\"cipher\"]");
    }
    auto iterable = py::reinterpret_borrow<py::object>(object);
    if (!PyList_CheckExact(object) && !PyTuple_CheckExact(object) && FromNumpyOrPandas(object) &&
        py::hasattr(iterable, "tolist")) {
      py::object list = iterable.attr("tolist")();
      if (PyList_CheckExact(list.ptr())) iterable = std::move(list);
    }
    return Source(iterable);
  }

  // `item` alone.
  static Source ForOneItem(const py::handle& item) {
    return Source(py::make_tuple(py::reinterpret_borrow<py::object>(item)));
  }

  // The next item, or a null object at the end.
  py::object Next() {
    if (sequence_) {
      PyObject* s = sequence_.ptr();
      if (next_ >= Py_SIZE(s)) return {};
      PyObject* item =
          PyList_CheckExact(s) ? PyList_GET_ITEM(s, next_) : PyTuple_GET_ITEM(s, next_);
      ++next_;
      return py::reinterpret_borrow<py::object>(item);
    }
    PyObject* item = PyIter_Next(iterator_.ptr());
    if (item == nullptr && PyErr_Occurred() != nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(item);
  }

 private:
  explicit Source(py::object iterable) {
    if (PyList_CheckExact(iterable.ptr()) || PyTuple_CheckExact(iterable.ptr())) {
      sequence_ = std::move(iterable);
    } else {
      // TypeError for what is not iterable.
      iterator_ = py::reinterpret_steal<py::object>(PyObject_GetIter(iterable.ptr()));
      if (!iterator_) throw py::error_already_set();
    }
  }

  py::object sequence_;
  Py_ssize_t next_ = 0;
  py::object iterator_;
};

// What an item of a chunk came as.
enum class ItemKind : unsigned char { kBytes, kStr, kMissing };

// A chunk of items as bytes, one after another; reused from chunk to chunk
// so that its buffers are allocated once. Item i of the chunk is item
// base + i of the call.
struct Batch {
  std::string bytes;
  std::vector<std::size_t> ends;  // item i is bytes[ends[i-1] .. ends[i])
  std::vector<ItemKind> kinds;
  std::size_t count = 0;
  std::size_t base = 0;

  [[nodiscard]] std::string_view Item(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends[i - 1];
    return std::string_view(bytes).substr(begin, ends[i] - begin);
  }
};

// Reads the next chunk, of at most `scale` times the usual items and bytes,
// into `batch`, which starts at item `base`. Missing
// values are noted as such where `missing` is given. Returns false when the
// items have run out (the chunk may still hold some).
bool Gather(Source& source, std::size_t base, Role role, const CodePage& codePage,
            const MissingValues* missing, Failures& failures, std::size_t scale, Batch& batch) {
  batch.bytes.clear();
  batch.ends.clear();
  batch.kinds.clear();
  batch.count = 0;
  batch.base = base;
  while (batch.count < scale * kChunkItems && batch.bytes.size() < scale * kChunkBytes &&
         base + batch.count < failures.limit()) {
    const py::object item = source.Next();
    if (!item) return false;
    ItemKind kind = PyUnicode_Check(item.ptr()) != 0 ? ItemKind::kStr : ItemKind::kBytes;
    if (missing != nullptr && missing->Holds(item.ptr())) {
      kind = ItemKind::kMissing;
    } else if (!AppendBytes(item.ptr(), role, codePage, batch.bytes)) {
      failures.Add(base + batch.count, TakeItemError());
    }
    batch.ends.push_back(batch.bytes.size());
    batch.kinds.push_back(kind);
    ++batch.count;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The core over a chunk
// ---------------------------------------------------------------------------

// What the core made of each item, without the GIL: the output bytes one
// item after another, and the failures as values.
struct Results {
  std::string bytes;
  std::vector<std::size_t> begins;  // item i is bytes[begins[i] .. ends[i])
  std::vector<std::size_t> ends;
  std::vector<std::pair<std::size_t, EConvertError>> seedErrors;
  std::vector<std::pair<std::size_t, CanonicalFindings>> findings;  // not canonical, or check
  // Decode, rekey: items read leniently that are not canonical, in order.
  std::vector<std::pair<std::size_t, CanonicalFindings>> repairs;
  // Encode: texts that hold byte 0, where the first one is (from 1), in order.
  std::vector<std::pair<std::size_t, std::uint64_t>> zeros;

  [[nodiscard]] std::string_view Item(std::size_t i) const {
    return std::string_view(bytes).substr(begins[i], ends[i] - begins[i]);
  }
};

// Output bytes of one item of `n` bytes; for decoding and rekeying, when its
// seed pair is readable (else nothing is written).
std::size_t OutputSize(Work work, std::size_t n) {
  switch (work) {
    case Work::kEncode:
      return EncodedLength(n);
    case Work::kDecode:
      return DecodedLength(n);
    case Work::kRekey:
      return RekeyedLength(n);
    case Work::kCheck:
      return 0;
  }
  return 0;
}

// Items a part takes at the least, so that a thread has enough to do.
constexpr std::size_t kMinPartItems = 1024;

// Items the core's batch calls take at once.
constexpr std::size_t kBatchRun = 256;

// One thread's share of a chunk: items [from, to), written from byte `at`
// of the results on, and what it found.
struct Part {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t at = 0;
  std::vector<std::pair<std::size_t, EConvertError>> seedErrors;
  std::vector<std::pair<std::size_t, CanonicalFindings>> findings;
  std::vector<std::pair<std::size_t, CanonicalFindings>> repairs;
  std::vector<std::size_t> failed;  // items of the call
};

// A lenient read of `in`, item `item` of the chunk: noted when it repaired
// anything, so that the user can be told.
void NoteRepair(std::string_view in, std::size_t item, Part& part) {
  if (!IsCanonical(in)) part.repairs.emplace_back(item, CheckCanonical(in));
}

// Plain encoding and lenient decoding go through the core's batch calls, a
// run of items side by side in vector lanes.
bool Batched(const Job& job) {
  return job.work == Work::kEncode || (job.work == Work::kDecode && !job.strict);
}

// The part's items through the batch calls.
void RunBatched(const Job& job, const Batch& batch, const Failures& failures, Results& results,
                Part& part) {
  std::vector<std::string_view> items;
  std::vector<std::size_t> which;  // the chunk's item for each of `items`
  std::vector<ItemResult> found(kBatchRun);
  std::size_t end = part.at;
  const bool encode = job.work == Work::kEncode;
  for (std::size_t i = part.from; i < part.to;) {
    items.clear();
    which.clear();
    for (; i < part.to && items.size() < kBatchRun; ++i) {
      results.begins[i] = results.ends[i] = end;
      if (batch.kinds[i] == ItemKind::kMissing || failures.Failed(batch.base + i)) continue;
      items.push_back(batch.Item(i));
      which.push_back(i);
    }
    std::size_t size = 0;
    const bool sized = encode ? EncodedBatchLength(items, size) : DecodedBatchLength(items, size);
    if (!sized || size > results.bytes.size() - end) throw EOutOfMemory();
    const std::span<char> out(results.bytes.data() + end, size);
    const std::span<ItemResult> into = std::span(found).first(items.size());
    if (!(encode ? EncodeBatchInto(items, job.key, out, into)
                 : DecodeBatchInto(items, job.key, out, into))) {
      throw EOutOfMemory();  // not reached: the sizes are the core's own
    }
    for (std::size_t k = 0; k < items.size(); ++k) {
      const std::size_t item = which[k];
      results.begins[item] = end + into[k].offset;
      results.ends[item] = end + into[k].offset + into[k].length;
      if (into[k].status != ItemStatus::kOk) {
        part.seedErrors.emplace_back(item, EConvertError(items[k].substr(0, 2)));
        part.failed.push_back(batch.base + item);
      } else if (!encode) {
        NoteRepair(items[k], item, part);
      }
    }
    end += size;
  }
}

// Item `in` whole through the core's runner, into `out`, which holds exactly
// its result.
StepResult RunItem(EncodeRunner& runner, std::string_view in, std::span<char> out) {
  const StepResult start = runner.TryStart(out);
  if (!start.Ok()) return start;
  const StepResult rest = runner.TryUpdate(in, out.subspan(start.written));
  return {rest.status, start.written + rest.written};
}
StepResult RunItem(DecodeRunner& runner, std::string_view in, std::span<char> out) {
  return runner.TryItem(in, out);
}
StepResult RunItem(RekeyRunner& runner, std::string_view in, std::span<char> out) {
  return runner.TryItem(in, out);
}

// The part's items one at a time through `runner`, the core's runner for the
// job's command, made once for the part.
template <typename ItemRunner>
void RunEach(ItemRunner& runner, Work work, const Batch& batch, const Failures& failures,
             Results& results, Part& part) {
  std::size_t end = part.at;
  for (std::size_t i = part.from; i < part.to; ++i) {
    results.begins[i] = end;
    results.ends[i] = end;
    const std::size_t index = batch.base + i;
    if (batch.kinds[i] == ItemKind::kMissing || failures.Failed(index)) continue;
    const std::string_view in = batch.Item(i);
    if constexpr (std::is_same_v<ItemRunner, CheckRunner>) {
      runner.Start();
      runner.Update(in);
      part.findings.emplace_back(i, runner.Finish());
    } else {
      const std::span<char> out(results.bytes.data() + end, OutputSize(work, in.size()));
      const StepResult result = RunItem(runner, in, out);
      if (result.Ok()) {
        end += result.written;
        results.ends[i] = end;
        if constexpr (!std::is_same_v<ItemRunner, EncodeRunner>) {
          if (runner.GetStrictness() == Strictness::kLenient) NoteRepair(in, i, part);
        }
        continue;
      }
      if (result.status == StepStatus::kBufferTooSmall ||
          result.status == StepStatus::kNotStarted) {
        throw std::logic_error("varnok: an item's buffer or its start went wrong");
      }
      // Encoding fails in nothing else; decoding and rekeying in the seed
      // pair, or, strict, in the canonical form.
      if constexpr (!std::is_same_v<ItemRunner, EncodeRunner>) {
        if (result.status == StepStatus::kUnreadableSeedPair) {
          part.seedErrors.emplace_back(i, EConvertError(runner.SeedPair()));
        } else {
          part.findings.emplace_back(i, runner.Findings());
        }
      }
      part.failed.push_back(index);
    }
  }
}

// The part's items one at a time, through the core's runners.
void RunOneByOne(const Job& job, const Batch& batch, const Failures& failures, Results& results,
                 Part& part) {
  const Strictness strictness = job.strict ? Strictness::kStrict : Strictness::kLenient;
  switch (job.work) {
    case Work::kEncode: {
      EncodeRunner runner(job.key);
      RunEach(runner, job.work, batch, failures, results, part);
      break;
    }
    case Work::kDecode: {
      DecodeRunner runner(job.key, strictness);
      RunEach(runner, job.work, batch, failures, results, part);
      break;
    }
    case Work::kRekey: {
      RekeyRunner runner(job.key, job.newKey, strictness);
      RunEach(runner, job.work, batch, failures, results, part);
      break;
    }
    case Work::kCheck: {
      CheckRunner runner;
      RunEach(runner, job.work, batch, failures, results, part);
      break;
    }
  }
}

// Encode: the texts that hold byte 0, which the cipher cannot keep, noted,
// and under strict failed before anything is encoded.
void FindZeroBytes(const Job& job, const Batch& batch, Failures& failures, Results& results) {
  if (batch.bytes.find('\0') == std::string::npos) return;
  for (std::size_t i = 0; i < batch.count; ++i) {
    if (batch.kinds[i] == ItemKind::kMissing || failures.Failed(batch.base + i)) continue;
    const std::size_t at = batch.Item(i).find('\0');
    if (at == std::string_view::npos) continue;
    results.zeros.emplace_back(i, std::uint64_t{at} + 1);
    if (job.strict) failures.Mark(batch.base + i);
  }
}

// Runs the job over the items that have not failed and are not missing, in
// parts on the crew's threads; its errors are kept as values. The GIL is
// released while it runs.
void Run(const Job& job, const Batch& batch, Failures& failures, bool releaseGil, ThreadCrew& crew,
         Results& results) {
  std::optional<py::gil_scoped_release> released;
  if (releaseGil) released.emplace();
  results.seedErrors.clear();
  results.findings.clear();
  results.repairs.clear();
  results.zeros.clear();
  if (job.work == Work::kEncode) FindZeroBytes(job, batch, failures, results);
  const std::size_t parts =
      std::max<std::size_t>(1, std::min(crew.size(), batch.count / kMinPartItems));
  std::vector<Part> shares(parts);
  // Each part's room holds exactly its items' results, as the runners and
  // the batch calls write them.
  std::size_t total = 0;
  for (std::size_t p = 0, i = 0; p < parts; ++p) {
    shares[p].from = i;
    shares[p].at = total;
    shares[p].to = p + 1 == parts ? batch.count : (p + 1) * (batch.count / parts);
    for (; i < shares[p].to; ++i) {
      const std::size_t n = OutputSize(job.work, batch.Item(i).size());
      if (n > SIZE_MAX - total) throw EOutOfMemory();
      total += n;
    }
  }
  if (results.bytes.size() < total) results.bytes.resize(total);
  results.begins.resize(batch.count);
  results.ends.resize(batch.count);
  const auto task = [&](std::size_t p) {
    if (Batched(job)) {
      RunBatched(job, batch, failures, results, shares[p]);
    } else {
      RunOneByOne(job, batch, failures, results, shares[p]);
    }
  };
  if (parts == 1) {
    task(0);
  } else {
    crew.Run(parts, task);
  }
  for (Part& part : shares) {
    results.seedErrors.insert(results.seedErrors.end(), part.seedErrors.begin(),
                              part.seedErrors.end());
    results.findings.insert(results.findings.end(), part.findings.begin(), part.findings.end());
    results.repairs.insert(results.repairs.end(), part.repairs.begin(), part.repairs.end());
    for (const std::size_t index : part.failed) failures.Mark(index);
  }
}

// ---------------------------------------------------------------------------
// Results to Python
// ---------------------------------------------------------------------------

// With the GIL again: the exception of the core's first failure, where one
// will be raised.
void AddCoreFailures(const Job& job, const Batch& batch, const Results& results,
                     const CodePage& codePage, Failures& failures) {
  for (const auto& [i, error] : results.seedErrors) {
    if (!failures.Wants(batch.base + i)) continue;
    failures.Add(batch.base + i, MakeConvertError(error.SeedPair(), codePage.table(),
                                                  batch.kinds[i] == ItemKind::kStr));
  }
  if (job.work == Work::kEncode && job.strict) {
    for (const auto& [i, at] : results.zeros) {
      if (failures.Wants(batch.base + i)) failures.Add(batch.base + i, MakeZeroByteError(at));
    }
  }
  if (job.work == Work::kCheck) return;
  for (const auto& [i, found] : results.findings) {
    if (!failures.Wants(batch.base + i)) continue;
    failures.Add(batch.base + i, MakeNotCanonicalError(found));
  }
}

// Appends the chunk's results to the outcome's: one object per item, None
// where an item is missing or failed; and what is to be told of them.
// Returns false, having appended nothing more, at a failure under
// errors="raise".
bool AppendResults(const Job& job, const Batch& batch, const Results& results,
                   const CodePage& codePage, Failures& failures, Outcome& outcome) {
  AddCoreFailures(job, batch, results, codePage, failures);
  std::size_t nextFinding = 0;
  std::size_t nextRepair = 0;
  std::size_t nextZero = 0;
  for (std::size_t i = 0; i < batch.count; ++i) {
    const std::size_t index = batch.base + i;
    PyObject* value = nullptr;
    if (!failures.Failed(index)) {
      if (batch.kinds[i] == ItemKind::kMissing) {
        value = NewNone();
      } else {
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
            value = AsciiStr(DescribeFindings(results.findings[nextFinding].second));
            break;
        }
      }
      if (value == nullptr) failures.Add(index, TakeItemError());
    }
    if (failures.Failed(index)) {
      if (failures.Raising()) return false;
      value = NewNone();
    }
    const auto owned = py::reinterpret_steal<py::object>(value);
    if (PyList_Append(outcome.results.ptr(), owned.ptr()) != 0) throw py::error_already_set();
    const bool failed = failures.Failed(index);
    const CanonicalFindings* repaired = nullptr;
    while (nextRepair < results.repairs.size() && results.repairs[nextRepair].first < i) {
      ++nextRepair;
    }
    if (!failed && nextRepair < results.repairs.size() && results.repairs[nextRepair].first == i) {
      repaired = &results.repairs[nextRepair].second;
      ++outcome.repaired;
    }
    if (job.wantFindings) {
      const auto words =
          repaired != nullptr
              ? py::reinterpret_steal<py::object>(AsciiStr(DescribeFindings(*repaired)))
              : py::none();
      if (!words || PyList_Append(outcome.findings.ptr(), words.ptr()) != 0) {
        throw py::error_already_set();
      }
    }
    while (nextZero < results.zeros.size() && results.zeros[nextZero].first < i) ++nextZero;
    if (!failed && nextZero < results.zeros.size() && results.zeros[nextZero].first == i &&
        outcome.zeroTexts++ == 0) {
      outcome.firstZeroItem = index;
      outcome.firstZeroMessage = ZeroByteMessage(results.zeros[nextZero].second);
    }
  }
  return true;
}

// The job over the source's items, chunk by chunk.
Outcome RunItems(const Job& job, Source& source, const CodePage& codePage, Role role,
                 const MissingValues* missing, Failures& failures, bool many) {
  Outcome outcome;
  if (job.wantFindings) outcome.findings = py::list();
  const py::list& list = outcome.results;
  Batch batch;
  Results results;
  ThreadCrew crew(many ? job.threads : 1);
  for (bool more = true; more;) {
    // Larger chunks for more threads, up to eight times, so that each has
    // as much to do.
    more = Gather(source, list.size(), role, codePage, missing, failures,
                  std::min<std::size_t>(crew.size(), 8), batch);
    if (batch.count == 0) break;
    const bool releaseGil = many || batch.bytes.size() >= kReleaseGilFrom;
    Run(job, batch, failures, releaseGil, crew, results);
    more = AppendResults(job, batch, results, codePage, failures, outcome) && more;
    // Ctrl-C is seen here: while the cipher runs, the handler only notes it.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
  failures.RaiseFirst(many);
  return outcome;
}

}  // namespace

unsigned ThreadsOf(long threads) {
  if (threads < 0 || threads > kMaxThreads) {
    throw py::value_error("threads must be 0 (one per core) to " + std::to_string(kMaxThreads) +
                          ", not " + std::to_string(threads));
  }
  return varnok::ThreadCount(static_cast<unsigned>(threads), static_cast<unsigned>(kMaxThreads));
}

ErrorPolicy PolicyOf(const std::string& errors) {
  if (errors == "raise") return ErrorPolicy::kRaise;
  if (errors == "none") return ErrorPolicy::kNone;
  throw py::value_error("errors must be 'raise' or 'none', not " +
                        py::repr(py::str(errors)).cast<std::string>());
}

Outcome RunOne(const Job& job, const py::handle& item, const CodePage& codePage, Role role) {
  Failures failures(ErrorPolicy::kRaise);
  Source source = Source::ForOneItem(item);
  return RunItems(job, source, codePage, role, nullptr, failures, false);
}

Outcome RunMany(const Job& job, const py::handle& items, const CodePage& codePage, Role role,
                ErrorPolicy policy) {
  Failures failures(policy);
  Source source = Source::ForItems(items);
  const MissingValues missing;
  return RunItems(job, source, codePage, role, &missing, failures, true);
}

}  // namespace varnok::python
