// Batches of texts to encode: the lanes for short texts, one at a time for
// the rest, every item under a seed of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "batch_lanes.hpp"
#include "batch_paths.hpp"
#include "decode_dispatch.hpp"
#include "encode_chain.hpp"
#include "format.hpp"
#include "key_ring.hpp"
#include "seed.hpp"
#include "varnok/batch.hpp"

namespace varnok {
namespace detail {
namespace {

using LaneKernel = void (*)(const LaneItem*, std::size_t, const unsigned char*,
                            const char*) noexcept;

}  // namespace

// Each item's place in `out` and its seed are settled in item order, whichever way it is then
// encoded, so `path` changes the speed and not the cipher text for a given `state`. On sizes that
// don't match it returns false with `out` and `results` untouched.
bool EncodeBatch(DecodePath path, std::uint32_t state, std::span<const std::string_view> texts,
                 std::string_view key, std::span<char> out,
                 std::span<ItemResult> results) noexcept {
  std::size_t total = 0;
  if (!EncodedBatchLength(texts, total) || out.size() != total || results.size() != texts.size()) {
    return false;
  }
  const std::string_view effective = EffectiveKey(key);
  // Every item starts at key position 0, so the lanes share one column of
  // key bytes per position.
  std::array<unsigned char, kLaneTextMax> keyBytes{};
  // The key repeats along the positions: a key of 3 bytes gives its bytes 0, 1, 2, 0, 1 and so on.
  // The remainder needs a key that is not empty.
  for (std::size_t p = 0; p < kLaneTextMax; ++p) {
    keyBytes[p] = static_cast<unsigned char>(effective[p % effective.size()]);
  }
  // While this stays null, as for a path without lanes, every text takes the one-at-a-time branch
  // below.
  LaneKernel kernel = nullptr;
  std::size_t lanes = 0;
#ifdef VARNOK_HAVE_X86_SIMD
  if (path == DecodePath::kAvx2) {
    kernel = EncodeLanesAvx2;
    lanes = kAvx2Lanes;
  } else if (path == DecodePath::kSse2) {
    kernel = EncodeLanesSse2;
    lanes = kSse2Lanes;
  }
#elif defined(VARNOK_HAVE_WASM_SIMD)
  if (path == DecodePath::kWasmSimd) {
    kernel = EncodeLanesWasm;
    lanes = kWasmLanes;
  }
#else
  (void)path;
#endif

  std::array<LaneItem, kAvx2Lanes> group{};
  std::size_t grouped = 0;
  std::size_t at = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view text = texts[i];
    // The seed is read before the state steps on, so the first item uses the `state` passed in.
    const std::uint8_t seed = SeedOfState(state);
    state = NextGeneratorState(state);
    // Two characters of seed pair and two per byte: texts of 3 and 0 bytes give lengths 8 and 2,
    // at 0 and 8. EncodedBatchLength has already ruled out an overflow here.
    const std::size_t length = 2 + 2 * text.size();
    results[i] = {at, length, ItemStatus::kOk};
    char* dst = out.data() + at;
    at += length;
    if (kernel != nullptr && text.size() <= kLaneTextMax) {
      // Items join the group in output order, which the kernels rely on: what one item spills past
      // its end is overwritten by the items after it.
      group[grouped++] = {reinterpret_cast<const unsigned char*>(text.data()), text.size(), seed,
                          dst};
      if (grouped == lanes) {
        // The end of the whole buffer goes along so that the last items are not written past it.
        kernel(group.data(), grouped, keyBytes.data(), out.data() + out.size());
        grouped = 0;
      }
    } else {
      // The lanes may write past their items, so the items before this one
      // are finished before it is written.
      if (grouped > 0) kernel(group.data(), grouped, keyBytes.data(), out.data() + out.size());
      grouped = 0;
      const StackRing ring(effective, KeyReach(text.size()));
      EncodeDirect(text, ring.ring(), seed, dst);
    }
  }
  // The last group may be only partly full; without this call its items would be marked kOk but
  // never written.
  if (grouped > 0) kernel(group.data(), grouped, keyBytes.data(), out.data() + out.size());
  return true;
}

}  // namespace detail

bool EncodedBatchLength(std::span<const std::string_view> texts, std::size_t& length) noexcept {
  std::size_t total = 0;
  for (const std::string_view text : texts) {
    // Checked first so that 2 + 2 * size cannot wrap.
    if (text.size() > (kMaxBatchLength - 2) / 2) return false;
    const std::size_t n = 2 + 2 * text.size();
    // Subtracting from the limit avoids a sum that could wrap; `total` never exceeds the limit.
    if (n > kMaxBatchLength - total) return false;
    total += n;
  }
  // Set only on success, so a caller's `length` keeps its value when the batch is too long.
  length = total;
  return true;
}

bool EncodeBatchInto(std::span<const std::string_view> texts, std::string_view key,
                     std::span<char> out, std::span<ItemResult> results) noexcept {
  return detail::EncodeBatch(detail::BestDecodePath(), detail::StartSeedRun(), texts, key, out,
                             results);
}

}  // namespace varnok
