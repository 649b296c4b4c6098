#include "app.hpp"

#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "codepage.hpp"
#include "errors.hpp"
#include "files.hpp"
#include "item_reader.hpp"
#include "item_work.hpp"
#include "key_source.hpp"
#include "manual.hpp"
#include "options.hpp"
#include "output.hpp"
#include "parallel_items.hpp"
#include "progress.hpp"
#include "report.hpp"
#include "system.hpp"
#include "varnok/cipher.hpp"
#include "varnok/item_runners.hpp"

namespace varnok::tool {
namespace {

// One line for what is wrong and one for where to look, as GNU tools do.
int Usage(int err, std::string_view message) {
  Report(err, message);
  constexpr std::string_view kTry = "Try 'varnok --help'.\n";
  (void)sys::Write(err, {&kTry, 1});
  return 2;
}

int WriteAll(int fd, std::string_view text, int err) {
  Output out(fd, text.size() + 1);
  try {
    out.Write(text);
    out.Put('\n');
    out.Flush();
  } catch (const BrokenPipe&) {
  } catch (const FatalError& e) {
    Report(err, e.what());
    return 2;
  }
  return 0;
}

// Before blocking on input, hand on the results so far: an interactive user
// sees each answer at once, while a bulk run still writes in large blocks.
class FlushingSource final : public ByteSource {
 public:
  FlushingSource(ByteSource& inner, Output& out) noexcept : inner_(inner), out_(out) {}
  std::size_t Read(std::span<char> into) override {
    out_.FlushComplete();
    return inner_.Read(into);
  }

 private:
  ByteSource& inner_;
  Output& out_;
};

// The items of the command line, each one piece.
class ArgumentItems {
 public:
  explicit ArgumentItems(std::span<const std::string_view> operands) noexcept
      : operands_(operands) {}
  std::optional<ItemReader::Piece> Next() noexcept {
    if (next_ == operands_.size()) return std::nullopt;
    return ItemReader::Piece{operands_[next_++], true};
  }
  // The item last handed out.
  [[nodiscard]] std::string_view Current() const noexcept { return operands_[next_ - 1]; }

 private:
  std::span<const std::string_view> operands_;
  std::size_t next_ = 0;
};

// -T's value when it is not given: VARNOK_THREADS, as zstd reads
// ZSTD_NBTHREADS. A value that is no thread count is told about and left
// aside.
unsigned DefaultThreads(int err) {
  const std::optional<std::string> value = sys::Environment("VARNOK_THREADS");
  if (!value) return 1;
  if (const std::optional<unsigned> n = ThreadCountOf(*value)) return *n;
  Report(err, "VARNOK_THREADS is not a number of threads from 0 (one per core) to " +
                  std::to_string(kMaxThreadsOption) + " but '" + EscapeForMessage(*value) +
                  "'; running on one thread");
  return 1;
}

// What an item's failure is, for the hints at the end.
template <typename Failure>
constexpr FailureKind KindOf() {
  if constexpr (std::is_same_v<Failure, EConvertError>) return FailureKind::kUnreadableSeedPair;
  if constexpr (std::is_same_v<Failure, LineBreakError>) return FailureKind::kLineBreak;
  return FailureKind::kOther;
}

// The run of one command over its items.
class Session {
 public:
  Session(const Options& options, Output& out, int outFd, int err, std::string_view place)
      : out_(out),
        err_(err),
        separator_(options.null ? '\0' : '\n'),
        check_(options.command == Command::kCheck),
        quiet_(options.quiet),
        nullAs_(options.nullAs),
        report_(err, outFd, place,
                options.command == Command::kDecode || options.command == Command::kRekey,
                options.quiet) {}

  // Feeds every item of `items` through `work`. Returns the exit status.
  // Throws BrokenPipe when the reader of the output has gone away; End()
  // then ends the run.
  template <typename Work, typename Items>
  int Run(Work& work, Items& items) {
    while (std::optional<ItemReader::Piece> piece = items.Next()) {
      ++number_;
      out_.BeginItem();
      bool last = piece->last;
      std::optional<std::string> failure;
      FailureKind kind = FailureKind::kOther;
      const auto fail = [&]<typename Failure>(const Failure& e) {
        failure = e.what();  // the core's message, the pair escaped
        kind = KindOf<Failure>();
      };
      // What an item throws fails that item alone; a read error (from
      // Next) or a write error ends the run.
      try {
        work.Start(out_);
        for (;;) {
          Feed(work, piece->bytes);
          if (last) break;
          piece = items.Next();
          last = !piece || piece->last;
          if (!piece) break;
        }
        work.Finish(out_);
      } catch (const EConvertError& e) {
        fail(e);
      } catch (const ENotCanonical& e) {
        fail(e);
      } catch (const LineBreakError& e) {
        fail(e);
      } catch (const ItemError& e) {
        fail(e);
      } catch (const std::bad_alloc&) {
        failure = "out of memory";
      }
      // The rest of a failed item is read past.
      while (!last) {
        piece = items.Next();
        last = !piece || piece->last;
      }
      ++finished_;
      // A file name given where cipher text belongs: point to -i, in the
      // item's message when it has one.
      std::optional<std::string> hint;
      if constexpr (std::is_same_v<Items, ArgumentItems> &&
                    !std::is_same_v<Work, NullAsWork<EncodeWork>>) {
        if (!work.Missing()) hint = FileNameHint(items.Current());
      }
      if (failure) {
        if (hint) {
          *failure += " (" + *hint + ")";
          hint.reset();
        }
        Fail(kind, std::move(*failure));
      } else if (work.Missing()) {
        ++missing_;
      } else if (Note(work, hint ? std::string_view(*hint) : std::string_view())) {
        hint.reset();
      }
      if constexpr (std::is_same_v<Work, NullAsWork<CheckWork>>) {
        if (!work.Missing()) Tally(work.Findings());
      } else {
        out_.Put(separator_);
      }
      out_.EndItem();
      if (hint) {
        out_.FlushComplete();
        Report(err_, std::string(report_.Place()) + " " + std::to_string(number_) +
                         " is not canonical cipher text, and " + *hint);
      }
    }
    out_.Flush();
    return End();
  }

  // Ends the run, after all the items or when the reader of the output has
  // gone away: what the items so far came to on standard error, and the
  // exit status they give.
  int End() {
    report_.End(finished_);
    if (!check_) return report_.AnyFailed() ? 1 : 0;
    if (!quiet_) Report(err_, CheckSummary(finished_, notCanonical_, missing_));
    return notCanonical_ == 0 ? 0 : 1;
  }

 private:
  // Hands `bytes` to the work in pieces it takes.
  template <typename Work>
  void Feed(Work& work, std::string_view bytes) {
    while (bytes.size() > kMaxWorkPiece) {
      work.Update(bytes.substr(0, kMaxWorkPiece), out_);
      bytes.remove_prefix(kMaxWorkPiece);
    }
    work.Update(bytes, out_);
  }

  void Fail(FailureKind kind, std::string message) {
    if (!out_.DropItem()) {
      message += kPartWritten;
    } else if (nullAs_ && !check_) {
      out_.Write(*nullAs_);
    }
    report_.Failed(number_, kind, message, [this] { out_.FlushComplete(); });
  }

  // What a good item leaves to tell: a repair (with `hint`), byte 0.
  // Whether a repair's message told the hint.
  template <typename Work>
  bool Note(const Work& work, std::string_view hint) {
    bool told = false;
    if (const CanonicalFindings* repaired = work.Repaired()) {
      told = report_.Repaired(
                 number_, *repaired, [this] { out_.FlushComplete(); }, hint) &&
             !hint.empty();
    }
    if (const std::uint64_t at = work.ZeroByteAt(); at != 0) {
      report_.Warned(number_, ZeroByteMessage(at), [this] { out_.FlushComplete(); });
    }
    return told;
  }

  void Tally(const CanonicalFindings& found) {
    if (found.Canonical()) return;
    ++notCanonical_;
    out_.Write(report_.Place());
    out_.Put(' ');
    out_.Write(std::to_string(number_));
    out_.Write(": ");
    char* const text = out_.Reserve(kMaxFindingsTextSize);
    out_.Commit(DescribeFindingsInto(found, {text, kMaxFindingsTextSize}));
    out_.Put('\n');
  }

  Output& out_;
  int err_;
  char separator_;
  bool check_;
  bool quiet_;
  std::optional<std::string_view> nullAs_;
  ItemReport report_;
  std::uint64_t number_ = 0;    // the item in progress, from 1
  std::uint64_t finished_ = 0;  // items whose result is known
  std::uint64_t notCanonical_ = 0;
  std::uint64_t missing_ = 0;
};

// A host holds its key in its own code page, so the key (UTF-8, like the
// texts) must be converted as the texts are. The message names the key
// (`which`: "key" or "new key") and leaves out what it holds.
std::string KeyInCodePage(CodePage& codepage, std::string_view key, std::string_view name,
                          std::string_view which) {
  try {
    return codepage.FromUtf8(key);
  } catch (const ItemError&) {
    throw UsageError("the " + std::string(which) + " has no exact " + EscapeForMessage(name) +
                     " form (under --codepage the key is read as UTF-8, as the texts are)");
  }
}

// The key `source` names, told about on `err` if its file had a byte-order
// mark, and converted to the code page if there is one. `emptyKeyOption`
// is how the user asks for the fallback key; its "--new-" form names the
// new key in messages. `itemsFd`: where the items come from, -1 for
// arguments.
std::string Key(const KeySpec& source, std::string_view emptyKeyOption, CodePage* codepage,
                std::string_view codepageName, int itemsFd, int err) {
  const std::string_view which = emptyKeyOption.starts_with("--new-") ? "new key" : "key";
  LoadedKey key = LoadKey(source, emptyKeyOption, itemsFd);
  if (key.droppedByteOrderMark) {
    Report(err, "key file '" + EscapeForMessage(source.value) +
                    "' starts with a UTF-8 byte-order mark; the mark is not part of the key");
  }
  if (codepage != nullptr) return KeyInCodePage(*codepage, key.bytes, codepageName, which);
  return std::move(key.bytes);
}

template <typename Work>
int RunItems(Session& session, Work& inner, const Options& options, Output& out, InputFiles* input,
             int err) {
  NullAsWork<Work> work(std::move(inner), options.nullAs);
  if (input == nullptr) {
    ArgumentItems items(options.operands);
    return session.Run(work, items);
  }
  ProgressSource counted(*input, options.progress, input->Descriptor(), err,
                         options.null ? '\0' : '\n');
  FlushingSource source(counted, out);
  ItemReader items(source, options.null ? '\0' : '\n');
  const int status = session.Run(work, items);
  counted.Finish();
  return status;
}

// The items of the input files on `threads` worker threads.
int RunInParallel(const Options& options, std::string_view key, std::string_view newKey,
                  TextForm form, unsigned threads, InputFiles& input, int out, int err) {
  const int in = input.Descriptor();
  ProgressSource counted(input, options.progress, in, err, options.null ? '\0' : '\n');
  const ItemsRun run{options.command, key,          newKey,         form,         options.codepage,
                     options.strict,  options.null, options.nullAs, options.quiet};
  const int status = RunItemsInParallel(run, threads, counted, in, out, err);
  counted.Finish();
  return status;
}

// Runs the command of `options` over `input` (nullptr: the arguments; `in`
// is standard input), writing to `out`. Returns the exit status.
int Run(const Options& options, CodePage* page, InputFiles* input, int in, int out, int err) {
  const std::string_view pageName = options.codepage.value_or("");
  const TextForm form = options.hex ? TextForm::kHex
                        : page      ? TextForm::kCodePage
                                    : TextForm::kBytes;
  Output output(out);
  Session session(options, output, out, err,
                  !options.operands.empty() ? "argument"
                  : options.null            ? "item"
                                            : "line");
  try {
    std::string key;
    std::string newKey;
    const int itemsFd = input != nullptr && input->ReadsStandardInput() ? in : -1;
    try {
      if (options.command != Command::kCheck) {
        key = Key(options.key, "--empty-key", page, pageName, itemsFd, err);
      }
      if (options.command == Command::kRekey) {
        newKey = Key(options.newKey, "--new-empty-key", page, pageName, itemsFd, err);
      }
    } catch (const UsageError& e) {
      return Usage(err, e.what());
    }
    if (input != nullptr) {
      const unsigned asked = options.threadsGiven ? options.threads : DefaultThreads(err);
      if (const unsigned threads = WorkerThreads(asked); threads > 1) {
        return RunInParallel(options, key, newKey, form, threads, *input, out, err);
      }
    }
    switch (options.command) {
      case Command::kEncode: {
        EncodeWork work(key, form, page, options.strict);
        return RunItems(session, work, options, output, input, err);
      }
      case Command::kDecode: {
        DecodeWork work(key, form, page, options.strict, options.null);
        return RunItems(session, work, options, output, input, err);
      }
      case Command::kRekey: {
        RekeyWork work(key, newKey, options.strict);
        return RunItems(session, work, options, output, input, err);
      }
      case Command::kCheck: {
        CheckWork work;
        return RunItems(session, work, options, output, input, err);
      }
    }
  } catch (const BrokenPipe&) {
    // The reader has all it wanted; what it was given still counts.
    return session.End();
  } catch (const FatalError& e) {
    try {
      output.FlushComplete();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the first error is the one to tell
    }
    Report(err, e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    Report(err, "out of memory");
    return 2;
  }
  return 2;
}

// The files -o must not replace: the inputs and the key files.
std::vector<Protected> ProtectedFiles(const Options& options, const InputFiles* input) {
  std::vector<Protected> files;
  if (input != nullptr) {
    for (const InputFiles::File& file : input->Files()) {
      files.push_back({file.name == "-" ? std::string("standard input")
                                        : "input file '" + EscapeForMessage(file.name) + "'",
                       sys::FactsOf(file.fd)});
    }
  }
  for (const KeySpec* given : {&options.key, &options.newKey}) {
    if (given->kind == KeyKind::kFile) {
      files.push_back(
          {"key file '" + EscapeForMessage(given->value) + "'", sys::FactsOf(given->value)});
    }
  }
  return files;
}

}  // namespace

int Main(std::span<const char* const> args, int in, int out, int err) {
  Invocation invocation;
  std::optional<CodePage> codepage;
  try {
    invocation = ParseArgs(args);
    if (invocation.action == Action::kHelp) return WriteAll(out, HelpText(), err);
    if (invocation.action == Action::kVersion) return WriteAll(out, VersionText(), err);
    // Before the key, so a usage error never waits on a key pipe.
    if (invocation.options.codepage) codepage.emplace(*invocation.options.codepage);
  } catch (const UsageError& e) {
    return Usage(err, e.what());
  }
  const Options& options = invocation.options;

  // Items come from the arguments, or from the -i files, or from standard
  // input when there are neither.
  std::optional<InputFiles> input;
  std::optional<OutputFile> output;
  try {
    if (options.operands.empty()) {
      static constexpr std::string_view kStandardInputOnly[] = {"-"};
      const std::span<const std::string_view> names =
          options.inputs.empty() ? std::span<const std::string_view>(kStandardInputOnly)
                                 : std::span<const std::string_view>(options.inputs);
      input.emplace(names, in, options.null ? '\0' : '\n');
    }
    if (options.output) {
      const std::vector<Protected> inputs = ProtectedFiles(options, input ? &*input : nullptr);
      output.emplace(*options.output, options.keepPartial, inputs);
    }
  } catch (const FatalError& e) {
    Report(err, e.what());
    return 2;
  } catch (const std::bad_alloc&) {
    Report(err, "out of memory");
    return 2;
  }

  int status = Run(options, codepage ? &*codepage : nullptr, input ? &*input : nullptr, in,
                   output ? output->Descriptor() : out, err);
  if (output) {
    // check's 1 is its finding, and its report of it is complete.
    const bool complete = status == 0 || (status == 1 && options.command == Command::kCheck);
    if (complete) {
      try {
        output->Commit();
      } catch (const FatalError& e) {
        Report(err, e.what());
        status = 2;
      }
    } else {
      output->Abandon();
    }
  }
  return status;
}

}  // namespace varnok::tool
