#include <algorithm>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"

namespace varnok {

EConvertError::EConvertError(std::string_view seedPair)
    : std::runtime_error(std::string(kHead).append(seedPair).append(kTail)),
      pairLength_(std::min(seedPair.size(), pair_.size())) {
  std::copy_n(seedPair.begin(), pairLength_, pair_.begin());
}

}  // namespace varnok
