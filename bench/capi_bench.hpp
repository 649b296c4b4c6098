// libvarnok.so's C ABI beside the same calls into the C++ core.
#pragma once

#include <string>
#include <string_view>

namespace varnok::bench {

// Registers encode/capi/16B and decode/capi/16B (varnok_encode of `text`,
// varnok_decode of `cipher`, with `key`) and encode/into/16B and
// decode/into/16B (the same work in C++: the length, then EncodeTextInto or
// DecodeTextInto), all into buffers on the stack.
void RegisterCapiBenchmarks(const std::string& text, const std::string& cipher,
                            std::string_view key);

}  // namespace varnok::bench
