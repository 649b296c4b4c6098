// What the JavaScript package calls in the module. Each *_many function runs
// a batch of items through the C library, so that JavaScript crosses into
// WebAssembly once a batch and never needs to know how long a result will
// be; varnok_js_judge_page applies the core's code-page rule (which the C
// library does not carry) to what the package's converter makes of an
// encoding.
//
// A batch is the items' bytes one after another in `items`, with
// ends[i] the end of item i (item i starts at ends[i - 1], the first at 0).
// Results go one after another into `out`; outEnds[i] is where result i
// ends. status[i] is item i's varnok_status; for an unreadable seed pair the
// pair goes into pairs[3 * i] (its length) and pairs[3 * i + 1 ..].
//
// Decoding and re-keying take `flags`: kStrict refuses cipher text that is
// not canonical (status VARNOK_NOT_CANONICAL; an unreadable seed pair stays
// VARNOK_UNREADABLE_SEED_PAIR), and 2 asks for the findings alone. Under any
// flag each item's varnok_findings go into findings[i] (`count` of them).
//
// Each *_many function returns VARNOK_OK when the whole batch ran, or
// VARNOK_BUFFER_TOO_SMALL with *needed set to the capacity `out` must have
// (nothing is written then), or VARNOK_OUT_OF_MEMORY when that would not fit
// in 32 bits or memory ran out. Nothing throws out of them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/capi.h"
#include "varnok/code_page_rule.hpp"
#include "varnok/code_pages.hpp"

namespace {

// Any flag fills in the findings; kStrict also refuses by them.
constexpr unsigned kStrict = 1;

// JavaScript reads the findings at this stride, `canonical` at offset 8.
static_assert(sizeof(varnok_findings) == 56 && offsetof(varnok_findings, canonical) == 8);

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

// The batch's items as the C library's batch calls take them, with room for
// their results.
bool Items(const Batch& batch, std::vector<varnok_item>& items,
           std::vector<varnok_item_result>& results) noexcept {
  try {
    items.resize(batch.count);
    results.resize(batch.count);
  } catch (const std::exception&) {
    return false;
  }
  for (std::size_t i = 0; i < batch.count; ++i) {
    const std::string_view item = batch.Item(i);
    items[i] = {item.empty() ? nullptr : item.data(), item.size()};
  }
  return true;
}

// Each item's end as JavaScript reads it: where its place in `out` ends, so
// that the next item starts there (a decoded item whose seed pair is
// unreadable has its place and nothing written in it).
void KeepResults(std::span<const varnok_item_result> results, std::size_t total,
                 std::uint32_t* outEnds, unsigned char* status) noexcept {
  for (std::size_t i = 0; i < results.size(); ++i) {
    const std::size_t end = i + 1 < results.size() ? results[i + 1].offset : total;
    outEnds[i] = static_cast<std::uint32_t>(end);
    status[i] = static_cast<unsigned char>(results[i].status);
  }
}

// A WHATWG encoding as the package converts it, for the core's code-page
// rule: what TextDecoder made of each byte alone and of each pair after a
// lead byte, as JavaScript probed them (a code point, kIncomplete or
// kInvalid), and whether each ASCII character encodes as its own byte.
class ProbedPage final : public varnok::CodePageConverter {
 public:
  static constexpr std::int32_t kInvalid = -1;
  static constexpr std::int32_t kIncomplete = -2;

  ProbedPage(const std::int32_t* singles, const std::int32_t* pairs,
             const unsigned char* ascii) noexcept
      : singles_(singles), pairs_(pairs), ascii_(ascii) {}

  varnok::PageDecoded Decode(std::string_view bytes) override {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const std::int32_t read = bytes.size() == 1 ? singles_[first]
                              : bytes.size() == 2
                                  ? pairs_[256 * first + static_cast<unsigned char>(bytes[1])]
                                  : kInvalid;
    if (read == kIncomplete) return {varnok::PageRead::kIncomplete, 0};
    if (read < 0) return {varnok::PageRead::kInvalid, 0};
    return {varnok::PageRead::kOneCharacter, static_cast<char32_t>(read)};
  }

  bool EncodesAsciiAsItself(char ascii) override {
    return ascii_[static_cast<unsigned char>(ascii)] != 0;
  }

 private:
  const std::int32_t* singles_;  // 256 reads
  const std::int32_t* pairs_;    // 256 * 256 reads, lead byte first
  const unsigned char* ascii_;   // 128 answers
};

}  // namespace

extern "C" {

// Judges the encoding `name` by the core's code-page rule over the reads
// JavaScript probed (see ProbedPage). Returns 0 where it may be used, -1
// when memory ran out; else its verdict, with the core's refusal message in
// out[0..*length) (nothing written, and *length the size needed, when
// `capacity` is below it).
__attribute__((used)) int varnok_js_judge_page(const char* name, std::size_t nameLength,
                                               const std::int32_t* singles,
                                               const std::int32_t* pairs,
                                               const unsigned char* ascii, char* out,
                                               std::size_t capacity, std::size_t* length) {
  ProbedPage page(singles, pairs, ascii);
  *length = 0;
  try {
    const varnok::CodePageVerdict verdict = varnok::JudgeCodePage(page);
    if (verdict == varnok::CodePageVerdict::kUsable) return 0;
    const std::string message =
        varnok::CodePageRefusal(std::string_view(nameLength == 0 ? "" : name, nameLength), verdict);
    *length = message.size();
    if (message.size() <= capacity) std::copy(message.begin(), message.end(), out);
    return static_cast<int>(verdict);
  } catch (const std::exception&) {
    return -1;  // out of memory: JavaScript says so
  }
}

// Encodes the batch with the C library's batch call: each item under a
// seed of its own, the clock read once for many items.
__attribute__((used)) std::size_t varnok_js_encode_many(
    const char* items, const std::uint32_t* ends, std::size_t count, const char* key,
    std::size_t keyLength, char* out, std::size_t capacity, std::uint32_t* outEnds,
    unsigned char* status, std::size_t* needed) {
  const Batch batch{items, ends, count};
  std::vector<varnok_item> list;
  std::vector<varnok_item_result> results;
  if (!Items(batch, list, results) ||
      varnok_encoded_batch_length(list.data(), count, needed) != VARNOK_OK ||
      *needed > UINT32_MAX) {
    return VARNOK_OUT_OF_MEMORY;
  }
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  const varnok_status done =
      varnok_encode_batch(list.data(), count, key, keyLength, out, capacity, results.data());
  if (done != VARNOK_OK) return done;
  KeepResults(results, *needed, outEnds, status);
  return VARNOK_OK;
}

// Decodes the batch with the C library's batch call, one key ring for it.
// An item whose seed pair is unreadable gets its first two characters, or
// fewer, in `pairs`: the pair the core's error names.
__attribute__((used)) std::size_t varnok_js_decode_many(
    const char* items, const std::uint32_t* ends, std::size_t count, const char* key,
    std::size_t keyLength, char* out, std::size_t capacity, std::uint32_t* outEnds,
    unsigned char* status, unsigned char* pairs, unsigned flags, varnok_findings* findings,
    std::size_t* needed) {
  const Batch batch{items, ends, count};
  std::vector<varnok_item> list;
  std::vector<varnok_item_result> results;
  if (!Items(batch, list, results) ||
      varnok_decoded_batch_length(list.data(), count, needed) != VARNOK_OK ||
      *needed > UINT32_MAX) {
    return VARNOK_OUT_OF_MEMORY;
  }
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  const varnok_status done =
      varnok_decode_batch(list.data(), count, key, keyLength, out, capacity, results.data());
  if (done != VARNOK_OK) return done;
  KeepResults(results, *needed, outEnds, status);
  for (std::size_t i = 0; i < count; ++i) {
    if (status[i] != VARNOK_UNREADABLE_SEED_PAIR) continue;
    varnok_seed_pair pair{};
    pair.length = std::min<std::size_t>(list[i].length, 2);
    std::copy_n(list[i].data, pair.length, pair.bytes);
    KeepPair(pair, pairs, i);
  }
  if (flags == 0) return VARNOK_OK;
  // The core's check on each item, then the same gate as varnok_decode_strict.
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view cipher = batch.Item(i);
    if (varnok_check(cipher.data(), cipher.size(), &findings[i]) != VARNOK_OK) {
      return VARNOK_OUT_OF_MEMORY;
    }
    if ((flags & kStrict) != 0 && status[i] == VARNOK_OK && findings[i].canonical == 0) {
      status[i] = VARNOK_NOT_CANONICAL;
    }
  }
  return VARNOK_OK;
}

// Re-keys each cipher text through the C library: decoded with `oldKey`
// and encoded with `newKey` under a fresh seed, the text never held whole.
__attribute__((used)) std::size_t varnok_js_rekey_many(
    const char* items, const std::uint32_t* ends, std::size_t count, const char* oldKey,
    std::size_t oldKeyLength, const char* newKey, std::size_t newKeyLength, char* out,
    std::size_t capacity, std::uint32_t* outEnds, unsigned char* status, unsigned char* pairs,
    unsigned flags, varnok_findings* findings, std::size_t* needed) {
  const Batch batch{items, ends, count};
  if (!Needed(batch, varnok_rekeyed_length, *needed)) return VARNOK_OUT_OF_MEMORY;
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view cipher = batch.Item(i);
    std::size_t length = 0;
    varnok_seed_pair pair{};
    if (flags != 0 && varnok_check(cipher.data(), cipher.size(), &findings[i]) != VARNOK_OK) {
      return VARNOK_OUT_OF_MEMORY;
    }
    const varnok_status done =
        (flags & kStrict) != 0
            ? varnok_rekey_strict(cipher.data(), cipher.size(), oldKey, oldKeyLength, newKey,
                                  newKeyLength, out + at, capacity - at, &length, &pair,
                                  &findings[i])
            : varnok_rekey(cipher.data(), cipher.size(), oldKey, oldKeyLength, newKey, newKeyLength,
                           out + at, capacity - at, &length, &pair);
    status[i] = static_cast<unsigned char>(done);
    if (status[i] == VARNOK_OK) at += length;
    if (status[i] == VARNOK_UNREADABLE_SEED_PAIR) KeepPair(pair, pairs, i);
    outEnds[i] = static_cast<std::uint32_t>(at);
  }
  return VARNOK_OK;
}

// Checks each cipher text through the C library: status[i] is 1 when it is
// canonical (nothing written), else 0 with the findings in words in `out`.
__attribute__((used)) std::size_t varnok_js_check_many(const char* items, const std::uint32_t* ends,
                                                       std::size_t count, char* out,
                                                       std::size_t capacity, std::uint32_t* outEnds,
                                                       unsigned char* status, std::size_t* needed) {
  const Batch batch{items, ends, count};
  const auto room = [](std::size_t, std::size_t* n) {
    *n = VARNOK_FINDINGS_TEXT_SIZE;
    return VARNOK_OK;
  };
  if (!Needed(batch, room, *needed)) return VARNOK_OUT_OF_MEMORY;
  if (*needed > capacity) return VARNOK_BUFFER_TOO_SMALL;
  std::size_t at = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view cipher = batch.Item(i);
    varnok_findings found{};
    std::size_t length = 0;
    status[i] = VARNOK_INVALID_ARGUMENT;
    if (varnok_check(cipher.data(), cipher.size(), &found) == VARNOK_OK) {
      if (found.canonical != 0) {
        status[i] = 1;
      } else if (varnok_findings_text(&found, out + at, capacity - at, &length) == VARNOK_OK) {
        status[i] = 0;
        at += length;
      }
    }
    outEnds[i] = static_cast<std::uint32_t>(at);
  }
  return VARNOK_OK;
}

// ---------------------------------------------------------------------------
// Code pages: the core's table of a page, for the package's converter.
// ---------------------------------------------------------------------------

// Writes the page `name`'s table: decode[b] for each single byte (its code
// point, 0xFFFE for a lead byte, 0xFFFF where not valid), decode[256 +
// (lead << 8 | trail)] for each pair, and encode[c] for each BMP code point
// (its bytes as lead << 8 | trail or one byte, 0xFFFF for none). Returns 0;
// 1 with the core's message in out[0..*length) (as much as `capacity` holds)
// for a name it refuses; -1 when memory ran out.
__attribute__((used)) int varnok_js_code_page_table(const char* name, std::size_t nameLength,
                                                    std::uint16_t* decode, std::uint16_t* encode,
                                                    char* out, std::size_t capacity,
                                                    std::size_t* length) {
  *length = 0;
  try {
    const varnok::CodePageTable page(std::string_view(nameLength == 0 ? "" : name, nameLength));
    for (unsigned b = 0; b < 256; ++b) {
      const auto lead = static_cast<unsigned char>(b);
      const char32_t c = page.DecodeByte(lead);
      decode[b] = static_cast<std::uint16_t>(c);
      for (unsigned t = 0; t < 256; ++t) {
        decode[256 + (b << 8 | t)] =
            static_cast<std::uint16_t>(c == varnok::CodePageTable::kLeadByte
                                           ? page.DecodePair(lead, static_cast<unsigned char>(t))
                                           : varnok::CodePageTable::kNotValid);
      }
    }
    std::array<unsigned char, 2> bytes{};
    for (char32_t c = 0; c < 0x10000; ++c) {
      const std::size_t n = page.EncodeCodePoint(c, bytes);
      encode[c] = n == 0   ? 0xFFFF
                  : n == 1 ? bytes[0]
                           : static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    }
    return 0;
  } catch (const varnok::UnknownCodePage& e) {
    const std::string_view message = e.what();
    *length = message.size();
    std::copy_n(message.begin(), std::min(message.size(), capacity), out);
    return 1;
  } catch (const std::exception&) {
    return -1;
  }
}

}  // extern "C"
