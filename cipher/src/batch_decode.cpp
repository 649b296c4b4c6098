// Batches of cipher texts to decode, each exactly as DecodeText reads it
// alone, the seed error a status of the item's.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "batch_paths.hpp"
#include "decode_blocks.hpp"
#include "decode_dispatch.hpp"
#include "format.hpp"
#include "key_ring.hpp"
#include "varnok/batch.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace varnok {
namespace detail {
namespace {

// Cipher texts of up to this many pairs share one key ring, built once for
// the batch; longer ones build their own, as a single call does.
constexpr std::size_t kSharedRingPairs = 256;

}  // namespace

bool DecodeBatch(DecodePath path, std::span<const std::string_view> cipherTexts,
                 std::string_view key, std::span<char> out,
                 std::span<ItemResult> results) noexcept {
  std::size_t total = 0;
  if (!DecodedBatchLength(cipherTexts, total) || out.size() != total ||
      results.size() != cipherTexts.size()) {
    return false;
  }
  const std::string_view effective = EffectiveKey(key);
  const auto* keyData = reinterpret_cast<const unsigned char*>(effective.data());
  const KeyRing inPlace{keyData, effective.size(), effective.size()};
  const StackRing shared(effective, BlockReach(kSharedRingPairs));
  std::size_t at = 0;
  for (std::size_t i = 0; i < cipherTexts.size(); ++i) {
    const std::string_view cipherText = cipherTexts[i];
    const std::size_t count = DecodedLength(cipherText.size());
    auto* dst = reinterpret_cast<unsigned char*>(out.data() + at);
    results[i] = {at, count, ItemStatus::kOk};
    at += count;
    const int seed = ReadPair(cipherText.substr(0, 2));
    if (seed == kInvalidPair) {
      results[i].length = 0;
      results[i].status = ItemStatus::kUnreadableSeed;
      continue;
    }
    if (count > kSharedRingPairs || cipherText.size() == 3) {
      DecodeAfterSeed(path, cipherText, key, static_cast<unsigned>(seed), dst);
      continue;
    }
    DecodeState state{static_cast<unsigned>(seed), 0, 0};
    if (path == DecodePath::kPlain || count < kSmallestBlocks) {
      DecodePairsPlain(cipherText.data() + 2, count, inPlace, state, dst);
    } else {
      DecodeBlocks(path, cipherText.data() + 2, count, shared.ring(), state, dst);
    }
  }
  return true;
}

}  // namespace detail

bool DecodedBatchLength(std::span<const std::string_view> cipherTexts,
                        std::size_t& length) noexcept {
  std::size_t total = 0;
  for (const std::string_view cipherText : cipherTexts) {
    const std::size_t n = DecodedLength(cipherText.size());
    if (n > kMaxBatchLength - total) return false;
    total += n;
  }
  length = total;
  return true;
}

bool DecodeBatchInto(std::span<const std::string_view> cipherTexts, std::string_view key,
                     std::span<char> out, std::span<ItemResult> results) noexcept {
  return detail::DecodeBatch(detail::BestDecodePath(), cipherTexts, key, out, results);
}

}  // namespace varnok
