#include "parallel_items.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "byte_search.hpp"
#include "codepage.hpp"
#include "errors.hpp"
#include "output.hpp"
#include "report.hpp"
#include "stream_facts.hpp"
#include "system.hpp"
#include "varnok/batch.hpp"
#include "varnok/chunked.hpp"
#include "varnok/cipher.hpp"
#include "varnok/item_runners.hpp"
#include "varnok/thread_count.hpp"

namespace varnok::tool {
namespace {

// A block holds at most this many bytes of input, cut after a separator
// (or, within a long item, anywhere but after a CR that an LF may follow).
constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
// Room for a block's results: no command writes more than three bytes per
// byte of input (encode: two per text byte, and a seed pair and a
// separator for an empty item's one), and a code page holds back a few.
constexpr std::size_t kBlockOutput = 3 * kBlockBytes + 4096;

// Results this long go out as they are, not through the writer's buffer.
constexpr std::size_t kWriteThrough = std::size_t{64} << 10;

// One piece of an item in a block's bytes, and the separator (with the CR
// before an LF) after it, which is not part of it.
struct PieceSpan {
  std::uint32_t size = 0;
  std::uint32_t skip = 0;
  bool last = false;
};

// What an item of a block leaves to tell, where in the block's results it
// is told. Items of a block are numbered from 1; 0 is an item carried over
// from the block before, still in progress.
struct Note {
  enum class What : unsigned char { kFailure, kRepair, kWarning };
  std::uint64_t item = 0;
  std::size_t at = 0;
  What what = What::kFailure;
  FailureKind kind = FailureKind::kOther;
  std::string message;      // kFailure, kWarning
  CanonicalFindings found;  // kRepair
};

struct Finding {
  std::uint64_t item = 0;
  CanonicalFindings found;
};

// A run of the input, in input order, and what it came to.
struct Block {
  Block() : bytes(std::make_unique_for_overwrite<char[]>(kBlockBytes)), out(-1, kBlockOutput) {}

  void Clear() noexcept {
    size = 0;
    pieces.clear();
    continues = false;
    open = false;
    final = false;
    truncated = false;
    out.Discard();
    notes.clear();
    findings.clear();
    missing = 0;
    started = 0;
    done = false;
    offset = 0;
    split = false;
    scanned = false;
    scan = {};
    chunkOut = nullptr;
    chainEnd = 0;
  }

  std::uint64_t sequence = 0;  // its place in the input, from 0

  std::unique_ptr<char[]> bytes;  // the input's, as read
  std::size_t size = 0;
  std::vector<PieceSpan> pieces;  // the worker's cut of `bytes`
  bool continues = false;  // the first piece goes on with the item the block before left open
  bool open = false;       // the last piece's item goes on in the next block
  bool final = false;      // the input ends after this block
  bool truncated = false;  // the input broke off after this block
  // Results, written by one worker and read by the writer: an Output on no
  // descriptor, which the capacity above keeps from ever writing out.
  Output out;
  std::vector<Note> notes;
  std::vector<Finding> findings;
  std::uint64_t missing = 0;  // check: items equal to the --null-as string
  std::uint64_t started = 0;  // items that start in this block
  bool done = false;

  // A long item encoded in chunks, one a block, whose chains run side by
  // side until they meet, so that a block need not wait for the one before.
  std::uint64_t offset = 0;  // the item's bytes in the blocks before, when it continues one
  bool split = false;        // `pieces` are cut
  bool scanned = false;      // its first piece has had the chunked encoder's first pass
  ChunkedEncoder::ScanResult scan;
  char* chunkOut = nullptr;   // the first piece's cipher text, in `out`
  std::uint8_t chainEnd = 0;  // the chain value after an item the block leaves open
};

// Which of the core's batch calls take a run of whole items at once: plain
// bytes, encoded, or decoded leniently. Everything else, and every item
// that fails in a batch, goes through the lane's work item by item, which
// gives the failure its message.
enum class Batch { kNone, kEncode, kDecode };

Batch BatchFor(const ItemsRun& run) noexcept {
  if (run.form != TextForm::kBytes) return Batch::kNone;
  if (run.command == Command::kEncode) return Batch::kEncode;  // byte 0 is looked for first
  if (run.command == Command::kDecode && !run.strict) return Batch::kDecode;
  return Batch::kNone;
}

// Items a batch call takes at most.
constexpr std::size_t kBatchItems = 256;

// What a lane's batch calls use again and again.
struct BatchRoom {
  std::vector<std::string_view> items;
  std::vector<ItemResult> results;
  std::unique_ptr<char[]> bytes;
  std::size_t capacity = 0;

  char* Bytes(std::size_t n) {
    if (n > capacity) {
      bytes = std::make_unique_for_overwrite<char[]>(n);
      capacity = n;
    }
    return bytes.get();
  }
};

// One command's work on the items of one block at a time, with its own code
// page converter, so that lanes run side by side.
class Lane {
 public:
  Lane() = default;
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;
  Lane(Lane&&) = delete;
  Lane& operator=(Lane&&) = delete;
  virtual ~Lane() = default;

  virtual void Start(Output& out) = 0;
  virtual void Update(std::string_view piece, Output& out) = 0;
  virtual void Finish(Output& out) = 0;
  // check: what the item held, after Finish.
  [[nodiscard]] virtual const CanonicalFindings* Findings() const noexcept { return nullptr; }
  // As the works' (NullAsWork), after Finish.
  [[nodiscard]] virtual bool Missing() const noexcept = 0;
  [[nodiscard]] virtual const CanonicalFindings* Repaired() const noexcept = 0;
  [[nodiscard]] virtual std::uint64_t ZeroByteAt() const noexcept = 0;

  bool failed = false;   // the item in progress has failed; its rest is read past
  bool carried = false;  // part of its result went out with an earlier block
  BatchRoom room;
};

template <typename Work>
class WorkLane final : public Lane {
 public:
  WorkLane(const std::optional<std::string_view>& codepage,
           const std::function<Work(CodePage*)>& make, std::optional<std::string_view> nullAs)
      : page_(codepage ? std::make_unique<CodePage>(*codepage) : nullptr),
        work_(make(page_.get()), nullAs) {}

  void Start(Output& out) override { work_.Start(out); }
  void Update(std::string_view piece, Output& out) override {
    while (piece.size() > kMaxWorkPiece) {
      work_.Update(piece.substr(0, kMaxWorkPiece), out);
      piece.remove_prefix(kMaxWorkPiece);
    }
    work_.Update(piece, out);
  }
  void Finish(Output& out) override { work_.Finish(out); }
  [[nodiscard]] const CanonicalFindings* Findings() const noexcept override {
    if constexpr (std::is_same_v<Work, CheckWork>) {
      return &work_.Findings();
    } else {
      return nullptr;
    }
  }
  [[nodiscard]] bool Missing() const noexcept override { return work_.Missing(); }
  [[nodiscard]] const CanonicalFindings* Repaired() const noexcept override {
    return work_.Repaired();
  }
  [[nodiscard]] std::uint64_t ZeroByteAt() const noexcept override { return work_.ZeroByteAt(); }

 private:
  std::unique_ptr<CodePage> page_;
  NullAsWork<Work> work_;
};

std::unique_ptr<Lane> MakeLane(const ItemsRun& run) {
  const std::optional<std::string_view> page =
      run.form == TextForm::kCodePage ? run.codepage : std::nullopt;
  switch (run.command) {
    case Command::kEncode:
      return std::make_unique<WorkLane<EncodeWork>>(
          page, [&](CodePage* p) { return EncodeWork(run.key, run.form, p, run.strict); },
          run.nullAs);
    case Command::kDecode:
      return std::make_unique<WorkLane<DecodeWork>>(
          page, [&](CodePage* p) { return DecodeWork(run.key, run.form, p, run.strict, run.null); },
          run.nullAs);
    case Command::kRekey:
      return std::make_unique<WorkLane<RekeyWork>>(
          std::nullopt, [&](CodePage*) { return RekeyWork(run.key, run.newKey, run.strict); },
          run.nullAs);
    case Command::kCheck:
      return std::make_unique<WorkLane<CheckWork>>(
          std::nullopt, [](CodePage*) { return CheckWork(); }, run.nullAs);
  }
  return nullptr;
}

// Cuts a block's bytes into pieces at its separators, as one thread's
// reader cuts a stream into items: a CR before an LF goes with the LF; the
// bytes after the last separator are the start of an item the next block
// goes on with, or, at the end of the input, a last item.
void Split(Block& block, char separator) {
  const char* at = block.bytes.get();
  const char* const end = at + block.size;
  while (at < end) {
    const char* found = FindByte(at, static_cast<std::size_t>(end - at), separator);
    if (found == nullptr) {
      block.pieces.push_back({static_cast<std::uint32_t>(end - at), 0, !block.open});
      break;
    }
    auto size = static_cast<std::uint32_t>(found - at);
    std::uint32_t skip = 1;
    if (separator == '\n' && size > 0 && found[-1] == '\r') {
      --size;
      ++skip;
    }
    block.pieces.push_back({size, skip, true});
    at = found + 1;
  }
  // An item left open ends with the input.
  if (block.final && block.continues && (block.pieces.empty() || !block.pieces.back().last)) {
    if (block.pieces.empty()) block.pieces.push_back({0, 0, true});
    block.pieces.back().last = true;
  }
}

// Runs the pieces of `block` through `lane`, which holds the item the block
// goes on with when it continues one.
class BlockRun {
 public:
  // `from`: the first piece to run (1 once a chunked item's piece is done);
  // `chunker`: set where a long item's pieces are encoded in chunks.
  BlockRun(Block& block, Lane& lane, BatchRoom& room, const ItemsRun& run, std::size_t from = 0,
           const ChunkedEncoder* chunker = nullptr)
      : block_(block),
        lane_(lane),
        room_(room),
        run_(run),
        out_(block.out),
        batch_(BatchFor(run)),
        separator_(run.null ? '\0' : '\n'),
        check_(run.command == Command::kCheck),
        from_(from),
        chunker_(chunker),
        inItem_(block.continues && from == 0) {}

  void Run() {
    if (!block_.split) Split(block_, separator_);
    block_.split = true;
    const std::vector<PieceSpan>& pieces = block_.pieces;
    const char* bytes = block_.bytes.get();
    for (std::size_t p = 0; p < from_ && p < pieces.size(); ++p) {
      bytes += pieces[p].size + pieces[p].skip;
    }
    for (std::size_t p = from_; p < pieces.size();) {
      if (batch_ != Batch::kNone && !inItem_ && pieces[p].last) {
        std::size_t end = p;
        while (end < pieces.size() && end - p < kBatchItems && pieces[end].last) ++end;
        if (end - p > 1) {
          bytes = Batched(bytes, std::span(pieces).subspan(p, end - p));
          p = end;
          continue;
        }
      }
      const std::string_view text(bytes, pieces[p].size);
      bytes += text.size() + pieces[p].skip;
      Piece(text, pieces[p].last, p == 0);
      ++p;
    }
    if (inItem_) {
      if (block_.truncated) {
        (void)out_.DropItem();  // what was cut off is not a result
      } else if (out_.Queued().size() > itemAt_) {
        lane_.carried = true;
      }
    }
  }

 private:
  // One piece through the lane's work.
  void Piece(std::string_view text, bool last, bool first) {
    if (chunker_ != nullptr && !inItem_ && !last && !block_.truncated) {
      StartChunkedItem(text);
      return;
    }
    if (!inItem_ || first) out_.BeginItem();
    if (!inItem_) {
      ++item_;
      ++block_.started;
      lane_.failed = false;
      lane_.carried = false;
      itemAt_ = out_.Queued().size();
    }
    if (!lane_.failed) {
      // What an item throws fails that item alone.
      try {
        if (!inItem_) lane_.Start(out_);
        lane_.Update(text, out_);
        if (last) lane_.Finish(out_);
      } catch (const EConvertError& e) {
        Fail(e.what(), FailureKind::kUnreadableSeedPair);  // the core's message, the pair escaped
      } catch (const ENotCanonical& e) {
        Fail(e.what());
      } catch (const LineBreakError& e) {
        Fail(e.what(), FailureKind::kLineBreak);
      } catch (const ItemError& e) {
        Fail(e.what());
      } catch (const std::bad_alloc&) {
        Fail("out of memory");
      }
    }
    inItem_ = !last;
    if (last) {
      const bool missing = !lane_.failed && lane_.Missing();
      if (!lane_.failed && !missing) NoteGoodItem();
      if (check_) {
        const CanonicalFindings& found = *lane_.Findings();
        if (missing) {
          ++block_.missing;
        } else if (!found.Canonical()) {
          block_.findings.push_back({item_, found});
        }
      } else {
        out_.Put(separator_);
      }
      out_.EndItem();
    }
  }

  // The start of a long item, which the blocks after this one go on with in
  // chunks: from its seed, in one go, leaving the chain value for the next.
  void StartChunkedItem(std::string_view text) {
    out_.BeginItem();
    ++item_;
    ++block_.started;
    lane_.failed = false;
    lane_.carried = false;
    itemAt_ = out_.Queued().size();
    lane_.Start(out_);
    const std::string_view pair = out_.Queued().substr(itemAt_);
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    const auto seed = static_cast<std::uint8_t>(16 * digit(pair[0]) + digit(pair[1]));
    char* const at = out_.Reserve(2 * text.size());
    block_.chainEnd = chunker_->Finish(text, 0, {}, seed, {at, 2 * text.size()});
    out_.Commit(2 * text.size());
    inItem_ = true;
    if (const void* zero = std::memchr(text.data(), 0, text.size())) {
      NoteZeroByte(static_cast<std::uint64_t>(static_cast<const char*>(zero) - text.data()) + 1);
    }
  }

  void Fail(std::string message, FailureKind kind = FailureKind::kOther) {
    lane_.failed = true;
    // Once part of the result is out, the rest so far goes with it, as one
    // thread leaves it.
    if (lane_.carried || !out_.DropItem()) {
      message += kPartWritten;
    } else if (run_.nullAs && !check_) {
      out_.Write(*run_.nullAs);
    }
    block_.notes.push_back(
        {item_, itemAt_, Note::What::kFailure, kind, std::move(message), CanonicalFindings{}});
  }

  // A repair or byte 0 in the item just done.
  void NoteGoodItem() {
    if (const CanonicalFindings* repaired = lane_.Repaired()) {
      block_.notes.push_back(
          {item_, itemAt_, Note::What::kRepair, FailureKind::kOther, {}, *repaired});
    }
    if (const std::uint64_t at = lane_.ZeroByteAt(); at != 0) NoteZeroByte(at);
  }
  void NoteZeroByte(std::uint64_t at) {
    block_.notes.push_back(
        {item_, itemAt_, Note::What::kWarning, FailureKind::kOther, ZeroByteMessage(at), {}});
  }

  // Whole items, each one piece, through one batch call. Returns the bytes
  // after them.
  const char* Batched(const char* bytes, std::span<const PieceSpan> pieces) {
    std::vector<std::string_view>& items = room_.items;
    items.clear();
    for (const PieceSpan& piece : pieces) {
      items.emplace_back(bytes, piece.size);
      bytes += piece.size + piece.skip;
    }
    std::vector<ItemResult>& results = room_.results;
    results.resize(items.size());
    const bool encode = batch_ == Batch::kEncode;
    const std::optional<std::string_view>& nullAs = run_.nullAs;
    std::size_t size = 0;
    bool done = encode ? EncodedBatchLength(items, size) : DecodedBatchLength(items, size);
    char* const into = done ? room_.Bytes(size) : nullptr;
    done = done && (encode ? EncodeBatchInto(items, run_.key, {into, size}, results)
                           : DecodeBatchInto(items, run_.key, {into, size}, results));
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ItemResult& result = results[i];
      const std::string_view item = items[i];
      const std::string_view got(into + result.offset, done ? result.length : 0);
      // What a batch call does not look at goes through the lane: a
      // missing item, byte 0 to encode, a repair in decoding.
      const bool fine = done && result.status == ItemStatus::kOk &&
                        !(nullAs && (item == *nullAs || got == *nullAs)) &&
                        (encode ? std::memchr(item.data(), 0, item.size()) == nullptr
                                : (run_.null || !HoldsLineBreak(got.data(), got.size())) &&
                                      CheckCanonical(item).Canonical());
      if (!fine) {
        Piece(item, true, false);
        continue;
      }
      ++item_;
      ++block_.started;
      char* const at = out_.Reserve(result.length + 1);
      // A batch of empty results may have no buffer at all.
      if (result.length != 0) std::memcpy(at, into + result.offset, result.length);
      at[result.length] = separator_;
      out_.Commit(result.length + 1);
    }
    out_.EndItem();
    return bytes;
  }

  Block& block_;
  Lane& lane_;
  BatchRoom& room_;
  const ItemsRun& run_;
  Output& out_;
  const Batch batch_;
  const char separator_;
  const bool check_;
  const std::size_t from_;
  const ChunkedEncoder* const chunker_;
  bool inItem_;
  std::uint64_t item_ = 0;  // the item in progress, from 1 in this block
  std::size_t itemAt_ = 0;  // where it starts in the results
};

class Pipeline {
 public:
  Pipeline(const ItemsRun& run, unsigned threads, int in, int out, int err)
      : run_(run),
        inputWaits_(!BytesLeftInFile(in)),
        threads_(threads),
        maxBlocks_(2 * std::size_t{threads} + 2),
        separator_(run.null ? '\0' : '\n'),
        check_(run.command == Command::kCheck),
        place_(run.null ? "item" : "line"),
        // A strict item with byte 0 fails, which chunks already written
        // could not take back.
        chunker_(BatchFor(run) == Batch::kEncode && !run.strict
                     ? std::make_unique<ChunkedEncoder>(run.key)
                     : nullptr),
        sink_(out),
        outFd_(out),
        err_(err),
        report_(err, out, place_, run.command == Command::kDecode || run.command == Command::kRekey,
                run.quiet) {
    // One lane per worker to start with, made here so that a failure to
    // make one ends the run before it starts; more are made while blocks
    // hold the lanes of items they left open.
    for (unsigned i = 0; i < threads; ++i) lanes_.push_back(MakeLane(run));
  }

  int Run(ByteSource& input) {
    std::vector<std::jthread> threads;
    try {
      threads.reserve(threads_ + 1);
      threads.emplace_back([this] { WriteAll(); });
      for (unsigned i = 0; i < threads_; ++i) threads.emplace_back([this] { WorkAll(); });
    } catch (const std::system_error& e) {
      Stop(nullptr);
      threads.clear();
      Report(err_, std::string("cannot start the threads: ") + e.what());
      return 2;
    }
    ReadAll(input);
    {
      const std::lock_guard lock(mutex_);
      inputEnded_ = true;
    }
    NotifyAll();
    threads.clear();  // joins them

    if (error_) {
      try {
        std::rethrow_exception(error_);
      } catch (const BrokenPipe&) {
        return End();  // quietly, as the items written so far tell
      } catch (const FatalError& e) {
        Report(err_, e.what());
      } catch (const std::bad_alloc&) {
        Report(err_, "out of memory");
      } catch (const std::exception& e) {
        Report(err_, e.what());
      } catch (...) {
        Report(err_, "unknown error");
      }
      return 2;
    }
    return End();
  }

 private:
  // --- reading (the calling thread) ----------------------------------------

  // Reads the input into blocks, each cut after its last separator; what
  // follows goes to the start of the next block. From an input that may
  // wait (not a regular file), a block with whole items in it goes on at
  // once, so that an interactive user sees each answer.
  void ReadAll(ByteSource& input) {
    try {
      if (!Take(false)) return;
      for (;;) {
        Block& block = *filling_;
        std::size_t cut = std::string_view::npos;  // after the last separator
        bool end = false;
        std::size_t looked = 0;
        while (block.size < kBlockBytes) {
          const std::size_t got =
              input.Read({block.bytes.get() + block.size, kBlockBytes - block.size});
          if (got == 0) {
            end = true;
            break;
          }
          block.size += got;
          if (inputWaits_) {
            if (const char* last = LastSeparator(block.bytes.get() + looked, block.size - looked)) {
              cut = static_cast<std::size_t>(last - block.bytes.get()) + 1;
              break;
            }
            looked = block.size;
          }
        }
        if (end) {
          block.final = true;
          Hand(0, false);
          return;
        }
        if (cut == std::string_view::npos) {
          if (const char* last = LastSeparator(block.bytes.get(), block.size)) {
            cut = static_cast<std::size_t>(last - block.bytes.get()) + 1;
          }
        }
        std::size_t keep = 0;
        if (cut != std::string_view::npos) {
          keep = block.size - cut;
        } else {
          // A piece of one long item; a CR at its end waits for what follows.
          block.open = true;
          keep = separator_ == '\n' && block.bytes[block.size - 1] == '\r' ? 1 : 0;
        }
        if (!Hand(keep, true)) return;
      }
    } catch (...) {
      // A read error ends the run once the blocks read so far are out,
      // the item cut off by it left out, as one thread would leave it.
      if (filling_ != nullptr) {
        filling_->truncated = true;
        filling_->open = true;
        Hand(0, false);
      }
      const std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
  }

  // The last separator in bytes[0..size), or null.
  [[nodiscard]] const char* LastSeparator(const char* bytes, std::size_t size) const noexcept {
    return static_cast<const char*>(::memrchr(bytes, separator_, size));
  }

  // Takes a free block to fill (or waits for one), into filling_. False
  // when the run has stopped.
  bool Take(bool continues) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return stopping_ || !free_.empty() || made_ < maxBlocks_; });
    if (stopping_) return false;
    if (free_.empty()) {
      lock.unlock();
      auto block = std::make_unique<Block>();
      lock.lock();
      filling_ = blocks_.emplace_back(std::move(block)).get();
      ++made_;
    } else {
      filling_ = free_.back();
      free_.pop_back();
    }
    filling_->continues = continues;
    return true;
  }

  // Queues the block being filled, less its last `keep` bytes, which (with
  // `next`) begin the next block. False when the run has stopped.
  bool Hand(std::size_t keep, bool next) {
    Block* const full = filling_;
    filling_ = nullptr;
    full->size -= keep;
    if (next) {
      if (!Take(full->open)) return false;
      std::memcpy(filling_->bytes.get(), full->bytes.get() + full->size, keep);
      filling_->size = keep;
    }
    const bool empty = full->size == 0 && !(full->final && full->continues);
    const std::lock_guard lock(mutex_);
    if (empty) {
      full->Clear();
      free_.push_back(full);
      return !stopping_;
    }
    full->sequence = dispatched_++;
    full->offset = full->continues ? itemBytes_ : 0;
    if (full->open) itemBytes_ = full->offset + full->size;
    work_.push_back(full);
    order_.push_back(full);
    workReady_.notify_one();
    return !stopping_;
  }

  // --- working (threads_ threads) ------------------------------------------

  // The first block a worker may take: one that begins its own items, or
  // one whose item's lane a finished block has left; work_.end() if none.
  // A block that goes on with an item still being worked on waits for the
  // worker that has it, which takes it next without handing the lane over.
  std::deque<Block*>::iterator Takeable() {
    return std::find_if(work_.begin(), work_.end(), [&](const Block* b) {
      if (!b->continues) return true;
      if (chunker_ != nullptr) return !b->scanned || StartOf(b->sequence) != starts_.end();
      return Held(b->sequence) != held_.end();
    });
  }
  std::vector<std::pair<std::uint64_t, std::uint8_t>>::iterator StartOf(std::uint64_t sequence) {
    return std::find_if(starts_.begin(), starts_.end(),
                        [&](const auto& s) { return s.first == sequence; });
  }
  std::vector<std::pair<std::uint64_t, std::unique_ptr<Lane>>>::iterator Held(
      std::uint64_t sequence) {
    return std::find_if(held_.begin(), held_.end(),
                        [&](const auto& h) { return h.first == sequence; });
  }

  void WorkAll() {
    Block* block = nullptr;
    std::unique_ptr<Lane> lane;
    for (;;) {
      std::uint8_t start = 0;  // a chunked block's chain value before it
      if (block == nullptr) {
        std::unique_lock lock(mutex_);
        workReady_.wait(lock, [&] {
          return stopping_ || Takeable() != work_.end() || (work_.empty() && inputEnded_);
        });
        if (stopping_) return;
        const auto next = Takeable();
        if (next == work_.end()) return;  // the input has ended and all is taken
        block = *next;
        work_.erase(next);
        if (chunker_ != nullptr && block->continues) {
          if (block->scanned) {
            const auto found = StartOf(block->sequence);
            start = found->second;
            starts_.erase(found);
            if (!lanes_.empty()) {
              lane = std::move(lanes_.back());
              lanes_.pop_back();
            }
          }
        } else if (block->continues) {
          const auto found = Held(block->sequence);
          lane = std::move(found->second);
          held_.erase(found);
        } else if (!lanes_.empty()) {
          lane = std::move(lanes_.back());
          lanes_.pop_back();
        }
      }
      if (chunker_ != nullptr && block->continues && !block->scanned) {
        Scan(*block);
        block = nullptr;
        continue;
      }
      try {
        if (lane == nullptr) lane = MakeLane(run_);
        if (chunker_ == nullptr) {
          BlockRun(*block, *lane, lane->room, run_).Run();
        } else {
          RunChunked(*block, start, *lane);
        }
      } catch (...) {
        Stop(std::current_exception());
        return;
      }
      Block* following = nullptr;
      std::unique_ptr<Lane> kept;  // the lane, for the following block
      bool left = false;           // a block another worker may take, or none left at all
      {
        const std::lock_guard lock(mutex_);
        block->done = true;
        if (chunker_ != nullptr) {
          // The item it leaves open goes on without a lane.
          lanes_.push_back(std::move(lane));
          if (block->open && !block->truncated &&
              !(block->continues && block->pieces.size() == 1 && block->scan.converged)) {
            starts_.emplace_back(block->sequence + 1, block->chainEnd);
            left = true;
          }
        } else if (block->open && !block->truncated) {
          // The item goes on: this worker takes its next block if it is in.
          const std::uint64_t sequence = block->sequence + 1;
          const auto next = std::find_if(work_.begin(), work_.end(),
                                         [&](const Block* b) { return b->sequence == sequence; });
          if (next != work_.end()) {
            following = *next;
            work_.erase(next);
            kept = std::move(lane);
          } else {
            held_.emplace_back(sequence, std::move(lane));
            left = true;
          }
        } else {
          lanes_.push_back(std::move(lane));
        }
        // The last block taken: the others may stop waiting.
        if (work_.empty() && inputEnded_) left = true;
      }
      changed_.notify_all();  // the writer
      if (left) workReady_.notify_all();
      block = following;
      lane = std::move(kept);
    }
  }

  // The chunked encoder's first pass over the piece a block goes on with,
  // on any worker, before the blocks ahead of it are done.
  void Scan(Block& block) {
    Split(block, separator_);
    block.split = true;
    const std::string_view piece(block.bytes.get(), block.pieces.front().size);
    block.out.BeginItem();
    block.chunkOut = block.out.Reserve(2 * piece.size());
    if (!piece.empty()) {
      block.scan = chunker_->Scan(piece, block.offset, {block.chunkOut, 2 * piece.size()});
    }
    block.out.Commit(2 * piece.size());
    {
      const std::lock_guard lock(mutex_);
      block.scanned = true;
      // Where the chains met, the chain value after the block is known.
      if (block.scan.converged && block.pieces.size() == 1 && block.open && !block.truncated) {
        starts_.emplace_back(block.sequence + 1, block.scan.end);
      }
      work_.insert(std::upper_bound(
                       work_.begin(), work_.end(), &block,
                       [](const Block* a, const Block* b) { return a->sequence < b->sequence; }),
                   &block);
    }
    workReady_.notify_all();
  }

  // A block in chunked mode once the chain value before it is known: the
  // rest of the piece it goes on with (its start, when not scanned), then
  // its other items.
  void RunChunked(Block& block, std::uint8_t start, Lane& lane) {
    if (!block.continues) {
      BlockRun(block, lane, lane.room, run_, 0, chunker_.get()).Run();
      return;
    }
    const PieceSpan first = block.pieces.front();
    const std::string_view piece(block.bytes.get(), first.size);
    block.chainEnd = piece.empty() ? start
                                   : chunker_->Finish(piece, block.offset, block.scan, start,
                                                      {block.chunkOut, 2 * piece.size()});
    if (const void* zero = std::memchr(piece.data(), 0, piece.size())) {
      const auto at = static_cast<std::uint64_t>(static_cast<const char*>(zero) - piece.data());
      block.notes.push_back({0,
                             0,
                             Note::What::kWarning,
                             FailureKind::kOther,
                             ZeroByteMessage(block.offset + at + 1),
                             {}});
    }
    if (first.last) {
      block.out.Put(separator_);
      block.out.EndItem();
    } else if (block.truncated) {
      (void)block.out.DropItem();  // what was cut off is not a result
    }
    BlockRun(block, lane, lane.room, run_, 1, chunker_.get()).Run();
  }

  // --- writing (one thread) ------------------------------------------------

  void WriteAll() {
    try {
      for (;;) {
        Block* block = nullptr;
        {
          std::unique_lock lock(mutex_);
          changed_.wait(lock, [&] {
            return stopping_ || (!order_.empty() && order_.front()->done) ||
                   (order_.empty() && inputEnded_);
          });
          if (stopping_) return;
          if (order_.empty()) break;
          block = order_.front();
          order_.pop_front();
        }
        Write(*block);
        bool waiting = false;
        {
          const std::lock_guard lock(mutex_);
          block->Clear();
          free_.push_back(block);
          waiting = order_.empty() || !order_.front()->done;
        }
        freed_.notify_one();
        // Nothing more is ready: what is done so far is seen now.
        if (waiting) sink_.Flush();
      }
      sink_.Flush();
      written_ = true;
    } catch (...) {
      Stop(std::current_exception());
    }
  }

  void Write(const Block& block) {
    const std::string_view results = block.out.Queued();
    std::size_t from = 0;
    for (const Note& note : block.notes) {
      if (note.at > from) {
        Emit(results.substr(from, note.at - from));
        from = note.at;
      }
      const std::uint64_t item = itemsBefore_ + note.item;
      const auto flush = [this] { sink_.Flush(); };
      switch (note.what) {
        case Note::What::kFailure:
          report_.Failed(item, note.kind, note.message, flush);
          break;
        case Note::What::kRepair:
          report_.Repaired(item, note.found, flush);
          break;
        case Note::What::kWarning:
          report_.Warned(item, note.message, flush);
          break;
      }
    }
    Emit(results.substr(from));
    missing_ += block.missing;
    for (const Finding& finding : block.findings) {
      ++notCanonical_;
      finished_ = itemsBefore_ + finding.item;
      sink_.Write(place_);
      sink_.Put(' ');
      sink_.Write(std::to_string(finished_));
      sink_.Write(": ");
      char* const text = sink_.Reserve(kMaxFindingsTextSize);
      sink_.Commit(DescribeFindingsInto(finding.found, {text, kMaxFindingsTextSize}));
      sink_.Put('\n');
    }
    itemsBefore_ += block.started;
    finished_ = itemsBefore_ - (block.open ? 1 : 0);
  }

  // Queues `bytes` behind what is queued; a long run of them goes out as
  // it is, without a copy.
  void Emit(std::string_view bytes) {
    if (bytes.size() < kWriteThrough) {
      sink_.Write(bytes);
      return;
    }
    sink_.Flush();
    tool::WriteAll(outFd_, bytes);
  }

  // check's summary of the items whose result is known, and the status.
  int End() {
    const std::uint64_t n = written_ ? itemsBefore_ : finished_;
    report_.End(n);
    if (!check_) return report_.AnyFailed() ? 1 : 0;
    if (!run_.quiet) Report(err_, CheckSummary(n, notCanonical_, missing_));
    return notCanonical_ == 0 ? 0 : 1;
  }

  // --- stopping ------------------------------------------------------------

  void Stop(std::exception_ptr error) {
    {
      const std::lock_guard lock(mutex_);
      if (!error_) error_ = std::move(error);
      stopping_ = true;
    }
    NotifyAll();
  }

  void NotifyAll() {
    workReady_.notify_all();
    changed_.notify_all();
    freed_.notify_all();
  }

  const ItemsRun run_;
  const bool inputWaits_;
  const unsigned threads_;
  const std::size_t maxBlocks_;
  const char separator_;
  const bool check_;
  const std::string_view place_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // work_ has a block, or the input ended
  std::condition_variable changed_;    // a block is done, or a lane is held
  std::condition_variable freed_;      // a block is free
  std::vector<std::unique_ptr<Block>> blocks_;
  std::size_t made_ = 0;
  std::vector<Block*> free_;
  std::deque<Block*> work_;   // waiting for a worker, in input order
  std::deque<Block*> order_;  // waiting to be written, in input order
  std::vector<std::unique_ptr<Lane>> lanes_;
  // The lanes of items that blocks left open, each with the block that goes
  // on with it. Several can be open at once, as blocks finish in any order.
  std::vector<std::pair<std::uint64_t, std::unique_ptr<Lane>>> held_;
  // The chain values before the chunked blocks that go on with a long item.
  std::vector<std::pair<std::uint64_t, std::uint8_t>> starts_;
  const std::unique_ptr<const ChunkedEncoder> chunker_;  // plain encode only
  std::uint64_t dispatched_ = 0;
  bool inputEnded_ = false;
  bool stopping_ = false;
  std::exception_ptr error_;  // the first error that stopped the run

  Block* filling_ = nullptr;     // the reader's
  std::uint64_t itemBytes_ = 0;  // the reader's: bytes so far of the item left open

  // The writer's.
  Output sink_;
  int outFd_;
  int err_;
  std::uint64_t itemsBefore_ = 0;  // items started before the block being written
  std::uint64_t finished_ = 0;     // items whose result has been written
  std::uint64_t notCanonical_ = 0;
  std::uint64_t missing_ = 0;
  ItemReport report_;
  bool written_ = false;  // every result is out
};

}  // namespace

unsigned WorkerThreads(unsigned asked) noexcept { return ThreadCount(asked, kMaxThreadsOption); }

int RunItemsInParallel(const ItemsRun& run, unsigned threads, ByteSource& input, int in, int out,
                       int err) noexcept {
  try {
    Pipeline pipeline(run, threads, in, out, err);
    return pipeline.Run(input);
  } catch (const std::bad_alloc&) {
    Report(err, "out of memory");
  } catch (const std::exception& e) {
    Report(err, e.what());
  }
  return 2;
}

}  // namespace varnok::tool
