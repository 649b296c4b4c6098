#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "byte_search.hpp"

namespace {

using varnok::tool::FindByte;
using varnok::tool::HoldsLineBreak;

// Every length up to past the short-run limit, the byte at every place, on
// both sides of each word and block boundary, and at an odd alignment.
TEST(ByteSearchTest, FindsTheFirstByteWhereverItIs) {
  for (std::size_t size = 0; size <= 150; ++size) {
    const std::string buffer(size + 1, 'x');
    const char* bytes = buffer.data() + 1;
    EXPECT_EQ(FindByte(bytes, size, '\n'), nullptr) << size;
    EXPECT_FALSE(HoldsLineBreak(bytes, size)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char c : {'\n', '\r', '\0'}) {
        std::string text = buffer;
        text[1 + at] = c;
        if (at + 1 < size) text[1 + at + 1] = c;  // a second one after it
        const char* start = text.data() + 1;
        EXPECT_EQ(FindByte(start, size, c), start + at) << size << " " << at;
        EXPECT_EQ(HoldsLineBreak(start, size), c != '\0') << size << " " << at;
      }
    }
  }
}

}  // namespace
