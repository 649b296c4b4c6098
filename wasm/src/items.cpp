// Many items per call for the JavaScript package: each function runs a batch
// of items through the core (its batch calls for encoding and decoding, its
// whole-text calls for re-keying and checking), so that JavaScript crosses
// into WebAssembly once a batch and never needs to know how long a result
// will be.
//
// A batch is the items' bytes one after another in `items`, with
// ends[i] the end of item i (item i starts at ends[i - 1], the first at 0).
// Results go one after another into `out`; outEnds[i] is where result i
// ends. status[i] is item i's varnok_status; for an unreadable seed pair the
// pair goes into pairs[3 * i] (its length) and pairs[3 * i + 1 ..].
//
// Each function returns VARNOK_OK when the whole batch ran, or
// VARNOK_BUFFER_TOO_SMALL with *needed set to the capacity `out` must have
// (nothing is written then); never anything else. Nothing throws out of them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/batch.hpp"
#include "varnok/capi.h"
#include "varnok/cipher.hpp"

namespace {

struct Batch {
  const char* items;
  const std::uint32_t* ends;
  std::size_t count;

  [[nodiscard]] std::string_view Item(std::size_t i) const noexcept {
    const std::uint32_t begin = i == 0 ? 0 : ends[i - 1];
    return {items + begin, ends[i] - begin};
  }
};

void KeepPair(const varnok_seed_pair& pair, unsigned char* pairs, std::size_t i) noexcept {
  pairs[3 * i] = static_cast<unsigned char>(pair.length);
  std::copy_n(pair.bytes, std::min<std::size_t>(pair.length, 2), pairs + 3 * i + 1);
}

// The capacity a batch needs, each item's room given by `room`; false when it
// would not fit in 32 bits (the package's offsets are 32-bit).
template <typename Room>
bool Needed(const Batch& batch, Room room, std::size_t& total) noexcept {
  total = 0;
  for (std::size_t i = 0; i < batch.count; ++i) {
    std::size_t n = 0;
    if (room(batch.Item(i).size(), &n) != VARNOK_OK || n > UINT32_MAX - total) return false;
    total += n;
  }
  return true;
}

// The batch's items as views, for the core's batch calls.
bool Views(const Batch& batch, std::vector<std::string_view>& views,
           std::vector<varnok::ItemResult>& results) noexcept {
  try {
    views.resize(batch.count);
    results.resize(batch.count);
  } catch (const std::exception&) {
    return false;
  }
  for (std::size_t i = 0; i < batch.count; ++i) views[i] = batch.Item(i);
  return true;
}

// Each item's end as JavaScript reads it: where its place in `out` ends, so
// that the next item starts there (a decoded item whose seed pair is
// unreadable has its place and nothing written in it).
void KeepResults(std::span<const varnok::ItemResult> results, std::size_t total,
                 std::uint32_t* outEnds, unsigned char* status) noexcept {
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::size_t end = i + 1 < results.size() ? results[i + 1].offset : total;
    outEnds[i] = static_cast<std::uint32_t>(end);
    status[i] =
        results[i].status == varnok::ItemStatus::kOk ? VARNOK_OK : VARNOK_UNREADABLE_SEED_PAIR;
  }
}

}  // namespace

extern "C" {

// Encodes the batch with the core's batch call: one clock reading for it,
// each item under a seed of its own.
__attribute__((used)) std::size_t varnok_js_encode_many(
    const char* items, const std::uint32_t* ends, std::size_t count, const char* key,
    std::size_t keyLength, char* out, std::size_t capacity, std::uint32_t* outEnds,
    unsigned char* status, std::size_t* needed) {
  const Batch batch{items, ends, count};
  std::vector<std::string_view> views;
  std::vector<varnok::ItemResult> results;
  if (!Views(batch, views, results) || !varnok::EncodedBatchLength(views, *needed) ||
      *needed > UINT32_MAX) {
    return VARNOK_OUT_OF_MEMORY;
  }
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  if (!varnok::EncodeBatchInto(views, std::string_view(keyLength == 0 ? "" : key, keyLength),
                               std::span<char>(out, *needed), results)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  KeepResults(results, *needed, outEnds, status);
  return VARNOK_OK;
}

// Decodes the batch with the core's batch call, one key ring for it. An
// item whose seed pair is unreadable gets its first two characters, or
// fewer, in `pairs`, as the core's error holds them.
__attribute__((used)) std::size_t varnok_js_decode_many(
    const char* items, const std::uint32_t* ends, std::size_t count, const char* key,
    std::size_t keyLength, char* out, std::size_t capacity, std::uint32_t* outEnds,
    unsigned char* status, unsigned char* pairs, std::size_t* needed) {
  const Batch batch{items, ends, count};
  std::vector<std::string_view> views;
  std::vector<varnok::ItemResult> results;
  if (!Views(batch, views, results) || !varnok::DecodedBatchLength(views, *needed) ||
      *needed > UINT32_MAX) {
    return VARNOK_OUT_OF_MEMORY;
  }
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  if (!varnok::DecodeBatchInto(views, std::string_view(keyLength == 0 ? "" : key, keyLength),
                               std::span<char>(*needed == 0 ? nullptr : out, *needed), results)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  KeepResults(results, *needed, outEnds, status);
  for (std::size_t i = 0; i < count; ++i) {
    if (status[i] != VARNOK_UNREADABLE_SEED_PAIR) continue;
    varnok_seed_pair pair{};
    pair.length = std::min<std::size_t>(views[i].size(), 2);
    std::copy_n(views[i].data(), pair.length, pair.bytes);
    KeepPair(pair, pairs, i);
  }
  return VARNOK_OK;
}

// Re-keys each cipher text: the core decodes with `oldKey` and encodes with
// `newKey` under a fresh seed, the text never held whole.
__attribute__((used)) std::size_t varnok_js_rekey_many(const char* items, const std::uint32_t* ends,
                                                       std::size_t count, const char* oldKey,
                                                       std::size_t oldKeyLength, const char* newKey,
                                                       std::size_t newKeyLength, char* out,
                                                       std::size_t capacity, std::uint32_t* outEnds,
                                                       unsigned char* status, unsigned char* pairs,
                                                       std::size_t* needed) {
  const Batch batch{items, ends, count};
  const auto room = [](std::size_t cipherLength, std::size_t* n) {
    *n = varnok::Rekeyer::MaxUpdateSize(cipherLength);
    if (*n > SIZE_MAX - varnok::Rekeyer::kMaxFinishSize) return VARNOK_OUT_OF_MEMORY;
    *n += varnok::Rekeyer::kMaxFinishSize;
    return VARNOK_OK;
  };
  if (!Needed(batch, room, *needed)) return VARNOK_OUT_OF_MEMORY;
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  const std::string_view oldView(oldKeyLength == 0 ? "" : oldKey, oldKeyLength);
  const std::string_view newView(newKeyLength == 0 ? "" : newKey, newKeyLength);
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      const std::string rekeyed = varnok::RekeyText(batch.Item(i), oldView, newView);
      at = static_cast<std::size_t>(std::copy(rekeyed.begin(), rekeyed.end(), out + at) - out);
      status[i] = VARNOK_OK;
    } catch (const varnok::EConvertError& e) {
      varnok_seed_pair pair{};
      pair.length = std::min<std::size_t>(e.SeedPair().size(), 2);
      std::copy_n(e.SeedPair().data(), pair.length, pair.bytes);
      KeepPair(pair, pairs, i);
      status[i] = VARNOK_UNREADABLE_SEED_PAIR;
    } catch (const std::exception&) {
      status[i] = VARNOK_OUT_OF_MEMORY;
    }
    outEnds[i] = static_cast<std::uint32_t>(at);
  }
  return VARNOK_OK;
}

// Checks each cipher text: status[i] is 1 when it is canonical (nothing
// written), else 0 with the core's words for what it found in `out`.
__attribute__((used)) std::size_t varnok_js_check_many(const char* items, const std::uint32_t* ends,
                                                       std::size_t count, char* out,
                                                       std::size_t capacity, std::uint32_t* outEnds,
                                                       unsigned char* status, std::size_t* needed) {
  const Batch batch{items, ends, count};
  const auto room = [](std::size_t, std::size_t* n) {
    *n = varnok::kMaxFindingsTextSize;
    return VARNOK_OK;
  };
  if (!Needed(batch, room, *needed)) return VARNOK_OUT_OF_MEMORY;
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const varnok::CanonicalFindings found = varnok::CheckCanonical(batch.Item(i));
    status[i] = found.Canonical() ? 1 : 0;
    if (!found.Canonical()) {
      try {
        at += varnok::DescribeFindingsInto(found,
                                           std::span<char>(out + at, varnok::kMaxFindingsTextSize));
      } catch (const std::exception&) {
        status[i] = 2;
      }
    }
    outEnds[i] = static_cast<std::uint32_t>(at);
  }
  return VARNOK_OK;
}

}  // extern "C"
