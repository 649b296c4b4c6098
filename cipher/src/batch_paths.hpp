// The batch calls through a chosen processor path and seed state: what
// EncodeBatchInto and DecodeBatchInto run, and what the tests' seams call.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "varnok/batch.hpp"
#include "varnok/testing.hpp"

namespace varnok::detail {

// EncodeBatchInto through `path` (which must run here), item k drawing its
// seed from the generator state k steps after `state`.
[[nodiscard]] bool EncodeBatch(DecodePath path, std::uint32_t state,
                               std::span<const std::string_view> texts, std::string_view key,
                               std::span<char> out, std::span<ItemResult> results) noexcept;

// DecodeBatchInto through `path`, which must run here.
[[nodiscard]] bool DecodeBatch(DecodePath path, std::span<const std::string_view> cipherTexts,
                               std::string_view key, std::span<char> out,
                               std::span<ItemResult> results) noexcept;

}  // namespace varnok::detail
