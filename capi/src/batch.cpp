// The C ABI's batch calls over the core's: the items are handed on in runs
// of a fixed size, viewed from a buffer on the stack, so that nothing is
// allocated whatever the batch's length.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "varnok/batch.hpp"
#include "varnok/capi.h"

namespace {

// Items handed to the core at once; the core reads the clock once a run.
constexpr std::size_t kRun = 256;

// Checks the whole array before a run is handed on, so a bad item late in the batch is refused
// before the first is encoded or decoded. NULL `items` passes only with a count of 0.
bool Readable(const varnok_item* items, std::size_t count) noexcept {
  if (items == nullptr) return count == 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (items[i].data == nullptr && items[i].length != 0) return false;
  }
  return true;
}

// items[0..count) as views, at most kRun of them, into `views`.
std::span<const std::string_view> Views(const varnok_item* items, std::size_t count,
                                        std::array<std::string_view, kRun>& views) noexcept {
  // The caller keeps count at or below kRun; views[i] has no bounds check of its own.
  for (std::size_t i = 0; i < count; ++i) {
    views[i] = items[i].length == 0 ? std::string_view()
                                    : std::string_view(items[i].data, items[i].length);
  }
  // Entries past `count` may still hold views from the previous, longer run, hence the cut.
  return std::span(views).first(count);
}

using LengthOf = bool (*)(std::span<const std::string_view>, std::size_t&) noexcept;
using Into = bool (*)(std::span<const std::string_view>, std::string_view, std::span<char>,
                      std::span<varnok::ItemResult>) noexcept;

varnok_status BatchLength(const varnok_item* items, std::size_t count, std::size_t* length,
                          LengthOf lengthOf) noexcept {
  if (length == nullptr || !Readable(items, count)) return VARNOK_INVALID_ARGUMENT;
  std::array<std::string_view, kRun> views;
  std::size_t total = 0;
  for (std::size_t at = 0; at < count; at += kRun) {
    const std::size_t n = std::min(kRun, count - at);
    std::size_t run = 0;
    if (!lengthOf(Views(items + at, n, views), run) || run > VARNOK_MAX_LENGTH - total) {
      return VARNOK_OUT_OF_MEMORY;
    }
    total += run;
  }
  *length = total;
  return VARNOK_OK;
}

// Measures the whole batch first, then converts it run by run. An item with an unreadable seed
// does not fail the call: its status goes into `results` and VARNOK_OK is still returned.
varnok_status Batch(const varnok_item* items, std::size_t count, const char* key,
                    std::size_t keyLength, char* out, std::size_t capacity,
                    varnok_item_result* results, LengthOf lengthOf, Into into) noexcept {
  if ((key == nullptr && keyLength != 0) || (results == nullptr && count != 0) ||
      (out == nullptr && capacity != 0)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  std::size_t needed = 0;
  if (const varnok_status status = BatchLength(items, count, &needed, lengthOf);
      status != VARNOK_OK) {
    return status;
  }
  // Tested before any conversion, so a short buffer leaves `out` and `results` unwritten. The size
  // needed is not reported here; the batch length functions give it.
  if (capacity < needed) return VARNOK_BUFFER_TOO_SMALL;
  const std::string_view keyView =
      keyLength == 0 ? std::string_view() : std::string_view(key, keyLength);
  std::array<std::string_view, kRun> views;
  std::array<varnok::ItemResult, kRun> found;
  std::size_t base = 0;
  for (std::size_t at = 0; at < count; at += kRun) {
    const std::size_t n = std::min(kRun, count - at);
    const std::span<const std::string_view> run = Views(items + at, n, views);
    std::size_t size = 0;
    // The core wants an output span of exactly the run's length, so each run is measured again and
    // given just its own slice of `out`.
    if (!lengthOf(run, size) ||
        !into(run, keyView, {out + base, size}, std::span(found).first(n))) {
      return VARNOK_INVALID_ARGUMENT;  // not reached: the lengths were checked above
    }
    // The core's offsets count from the start of the run; adding `base` makes them count from
    // `out`. Item 300 is found[44] of the second run.
    for (std::size_t i = 0; i < n; ++i) {
      results[at + i] = {
          base + found[i].offset, found[i].length,
          found[i].status == varnok::ItemStatus::kOk ? VARNOK_OK : VARNOK_UNREADABLE_SEED_PAIR};
    }
    // Advances by the space reserved, not by the characters written: an item that failed to decode
    // keeps its place.
    base += size;
  }
  return VARNOK_OK;
}

}  // namespace

extern "C" {

varnok_status varnok_encoded_batch_length(const varnok_item* items, size_t count, size_t* length) {
  return BatchLength(items, count, length, varnok::EncodedBatchLength);
}

// Texts of 3 and 5 characters need 2 + 6 and 2 + 10 characters, so a capacity of 20.
varnok_status varnok_encode_batch(const varnok_item* items, size_t count, const char* key,
                                  size_t key_length, char* out, size_t capacity,
                                  varnok_item_result* results) {
  return Batch(items, count, key, key_length, out, capacity, results, varnok::EncodedBatchLength,
               varnok::EncodeBatchInto);
}

varnok_status varnok_decoded_batch_length(const varnok_item* items, size_t count, size_t* length) {
  return BatchLength(items, count, length, varnok::DecodedBatchLength);
}

varnok_status varnok_decode_batch(const varnok_item* items, size_t count, const char* key,
                                  size_t key_length, char* out, size_t capacity,
                                  varnok_item_result* results) {
  return Batch(items, count, key, key_length, out, capacity, results, varnok::DecodedBatchLength,
               varnok::DecodeBatchInto);
}

}  // extern "C"
