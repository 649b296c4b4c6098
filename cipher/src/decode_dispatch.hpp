// The one place that picks the decoder path for this processor.
#pragma once

#include "varnok/testing.hpp"

namespace varnok::detail {

// The fastest path that runs here, chosen once per process.
[[nodiscard]] DecodePath BestDecodePath() noexcept;

}  // namespace varnok::detail
