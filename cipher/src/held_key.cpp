// The streaming coders' key, which may need the heap; the rest of the key
// ring allocates nothing.
#include <span>
#include <string_view>

#include "format.hpp"
#include "key_ring.hpp"
#include "varnok/cipher.hpp"

namespace varnok::detail {

HeldKey::HeldKey(std::string_view key) {
  key = EffectiveKey(key);
  if (key.size() >= kMinPeriod) {
    heap_.reserve(key.size() + kRepeatedStart);
    heap_.append(key).append(key.substr(0, kRepeatedStart));
    period_ = key.size();
  } else {
    period_ = RepeatedPeriod(key.size());
    RepeatKey(key, std::span(inline_).first(period_ + kRepeatedStart));
  }
  readable_ = period_ + kRepeatedStart;
}

}  // namespace varnok::detail
