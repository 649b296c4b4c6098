// The batch calls beside the one-item calls on the same short items, all in
// this process, and the chunked encoder of one long item beside the serial
// one.
#pragma once

#include <cstddef>
#include <string_view>

namespace varnok::bench {

// Items in the short-item rows: 6 to 40 random bytes each.
constexpr std::size_t kShortItems = 2'000'000;

// Registers many/{encode,decode}/{one-item,batch}/2M-short: every item once
// per iteration, into one buffer allocated before timing; one-item calls
// EncodeTextIntoNoThrow or DecodeTextIntoNoThrow per item, batch makes one
// EncodeBatchInto or DecodeBatchInto call for them all.
void RegisterBatchBenchmarks(std::string_view key);

// Thread counts of the chunked rows.
constexpr unsigned kChunkThreads[] = {1, 2, 4, 8};

// Registers chunked/serial/64MiB (EncodeTextIntoNoThrow) and
// chunked/threads:N/64MiB (EncodeTextChunkedInto on N threads) for each N
// in kChunkThreads, on one random 64 MiB text, into a buffer allocated
// before timing. Timed in elapsed time, as threads share the work.
void RegisterChunkedBenchmarks(std::string_view key);

// Items each thread encodes per iteration in the item-by-item rows.
constexpr std::size_t kItemsPerIteration = 1024;

// Registers items/encode/1-thread and items/encode/8-threads: each thread
// encodes kItemsPerIteration texts of 16 bytes, one EncodeTextIntoNoThrow
// call (one seed draw) each, into a buffer of its own. In elapsed time per
// iteration of all threads together: where the threads share nothing, 8
// threads take an eighth of one thread's time.
void RegisterItemThreadsBenchmarks(std::string_view key);

}  // namespace varnok::bench
