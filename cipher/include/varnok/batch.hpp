// Varnok batches: many short items encoded or decoded in one call, side by
// side in the processor's vector lanes where it has them.
//
// Each item comes out exactly as EncodeText or DecodeText gives it alone:
// every cipher text under a seed of its own, the decoder's lenient reading,
// its odd last character, the three-character case and the seed error. The
// results go one after another into one buffer of the caller's; nothing is
// allocated for an item. Errors are values here, never exceptions, so the
// calls serve a C ABI as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varnok {

// How one item of a batch came out.
enum class ItemStatus : std::uint8_t {
  kOk = 0,
  // Decoding only: the seed pair is unreadable, where DecodeText throws
  // EConvertError (its seed pair: the item's first two characters, or fewer).
  // Nothing is written for the item.
  kUnreadableSeed = 1,
};

// Where one item's result lies in the batch's output buffer.
struct ItemResult {
  std::size_t offset = 0;  // first character of the result in `out`
  std::size_t length = 0;  // characters written; 0 unless status is kOk
  ItemStatus status = ItemStatus::kOk;
};

// The longest output of a batch: PTRDIFF_MAX, the largest object there is.
inline constexpr std::size_t kMaxBatchLength = PTRDIFF_MAX;

// Characters a batch's output holds: the sum of EncodedLength over `texts`.
// False, with `length` unchanged, when that is above kMaxBatchLength.
[[nodiscard]] bool EncodedBatchLength(std::span<const std::string_view> texts,
                                      std::size_t& length) noexcept;

// Encodes texts[i] with `key` (empty: FallbackKey()), each under a fresh seed
// of its own, into `out`. Item i's cipher text, 2 + 2 * texts[i].size()
// characters, starts where item i - 1's ends (item 0's at out[0]); results[i]
// says where. The seeds come from one draw of the calling thread's seed
// generator for the call, stepped once per item.
// `out` must hold exactly EncodedBatchLength(texts) characters and `results`
// one entry per text; false, with nothing written, when they do not.
[[nodiscard]] bool EncodeBatchInto(std::span<const std::string_view> texts, std::string_view key,
                                   std::span<char> out, std::span<ItemResult> results) noexcept;

// Bytes a batch's output needs: the sum of DecodedLength over the cipher
// texts. False, with `length` unchanged, when that is above kMaxBatchLength.
[[nodiscard]] bool DecodedBatchLength(std::span<const std::string_view> cipherTexts,
                                      std::size_t& length) noexcept;

// Decodes cipherTexts[i] with `key` into `out`. Item i's place starts where
// item i - 1's ends and holds DecodedLength(cipherTexts[i].size()) bytes,
// whether or not its seed pair is readable, so that every place is known
// before decoding; results[i] gives the place, the bytes written there and
// the item's status (an unreadable seed writes nothing).
// `out` must hold exactly DecodedBatchLength(cipherTexts) bytes and `results`
// one entry per cipher text; false, with nothing written, when they do not.
[[nodiscard]] bool DecodeBatchInto(std::span<const std::string_view> cipherTexts,
                                   std::string_view key, std::span<char> out,
                                   std::span<ItemResult> results) noexcept;

}  // namespace varnok
