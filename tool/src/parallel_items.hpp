// The items of standard input on several threads: one reader cutting the
// input into blocks of items, workers converting blocks side by side, and one
// writer putting the results out in input order. What comes out is what one
// thread writes (seeds aside), messages and exit status included; memory is
// bounded by the blocks in flight, whatever the length of an item.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "item_reader.hpp"
#include "item_work.hpp"
#include "options.hpp"

namespace varnok::tool {

// What a run does to each item: the command and its settings, as the
// one-thread run takes them.
struct ItemsRun {
  Command command = Command::kEncode;
  std::string_view key;
  std::string_view newKey;  // rekey
  TextForm form = TextForm::kBytes;
  std::optional<std::string_view> codepage;  // the page's name, for kCodePage and rekey's keys
  bool strict = false;
  bool null = false;  // items end in a zero byte
  std::optional<std::string_view> nullAs;
  bool quiet = false;
};

// Worker threads for `asked` (0: one per core this process may run on, at
// most kMaxThreadsOption). A
// build without threads (the Windows program) always gives 1.
[[nodiscard]] unsigned WorkerThreads(unsigned asked) noexcept;

// Runs every item of `input` (which reads descriptor `in`) through `run` on `threads` (at least 2)
// worker threads, writes the results to `out` and the messages to `err`, and returns the exit
// status, as the one-thread run does: 0, 1 (some item failed; check: some not canonical) or 2 (a
// read or write error, or no thread could be started). A reader of `out` that goes away ends the
// run quietly with the status of the items written so far. Throws nothing.
[[nodiscard]] int RunItemsInParallel(const ItemsRun& run, unsigned threads, ByteSource& input,
                                     int in, int out, int err) noexcept;

}  // namespace varnok::tool
