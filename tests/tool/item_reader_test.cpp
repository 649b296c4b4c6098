/*
 * Checks how ItemReader cuts a byte stream at a separator and hands out each item as one or more
 * pieces, the final one marked as last. ChunkedSource feeds it a fixed string in reads of a chosen
 * size, and Items joins the pieces again, so one expected list serves for many pairings of read
 * and buffer size. The remaining tests look at the pieces themselves and at an exception from the
 * source passing out through Next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "item_reader.hpp"

namespace {

using namespace std::string_literals;
using varnok::tool::ItemReader;

// Hands out `data` at most `step` bytes per read, as a pipe might.
class ChunkedSource final : public varnok::tool::ByteSource {
 public:
  // A step of 0 would make the first read return 0, which looks like the end of the stream.
  ChunkedSource(std::string data, std::size_t step) : data_(std::move(data)), step_(step) {}
  std::size_t Read(std::span<char> into) override {
    // Once the data is used up this gives 0, the sign of the end. Five bytes at step 2 come as 2,
    // 2, 1 and then 0, given room for them.
    const std::size_t n = std::min({step_, into.size(), data_.size() - pos_});
    std::memcpy(into.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// The items of `data`, each joined from its pieces.
std::vector<std::string> Items(const std::string& data, char separator, std::size_t step,
                               std::size_t chunk) {
  ChunkedSource source(data, step);
  ItemReader reader(source, separator, chunk);
  std::vector<std::string> items;
  bool open = false;
  while (const auto piece = reader.Next()) {
    // The bound on a piece is the buffer size asked for, but not below 4: with a chunk of 1, a
    // piece may still hold up to 4 bytes.
    EXPECT_LE(piece->bytes.size(), std::max<std::size_t>(chunk, 4));
    // A new entry starts only when the piece before it closed its item. It is added before the
    // bytes are, so an empty item still counts as one.
    if (!open) items.emplace_back();
    items.back() += piece->bytes;
    open = !piece->last;
  }
  EXPECT_FALSE(open) << "the stream ended inside an item";
  EXPECT_FALSE(reader.Next().has_value()) << "the end must stay the end";
  return items;
}

TEST(ItemReaderTest, SplitsTheSameWhateverTheReadAndBufferSizes) {
  const std::string longLine(10000, 'x');
  // {separator, stream, items}
  const std::vector<std::tuple<char, std::string, std::vector<std::string>>> cases = {
      {'\n', "", {}},
      {'\n', "a", {"a"}},
      {'\n', "a\n", {"a"}},
      {'\n', "a\nb", {"a", "b"}},
      {'\n', "a\r\nb\r\n", {"a", "b"}},
      {'\n', "\n\n", {"", ""}},
      {'\n', "\r\n", {""}},
      {'\n', "a\rb\n", {"a\rb"}},  // a CR inside a line is data
      {'\n', "abc\r", {"abc\r"}},  // and so is one with no LF after it
      {'\n', "\r\r\n", {"\r"}},    // only the CR right before the LF goes
      {'\n', "x\0y\n\0"s, {"x\0y"s, "\0"s}},
      {'\n', "one\ntwo\r\n\nthree", {"one", "two", "", "three"}},
      {'\n', longLine + "\r\n" + longLine + "\r\nend\r", {longLine, longLine, "end\r"}},
      // NUL-separated: CR and LF are item bytes.
      {'\0', "", {}},
      {'\0', "a\r\n\0b\nc\0"s, {"a\r\n", "b\nc"}},
      {'\0', "\0\0last"s, {"", "", "last"}},
      {'\0', longLine + "\r\0"s + longLine, {longLine + "\r", longLine}},
  };
  for (const auto& [separator, data, expected] : cases) {
    for (const std::size_t step : {1, 2, 3, 7, 4096}) {
      // 1 << 16 is 65536, more than the longest stream here, so everything fits at once; the small
      // sizes force the long lines into many pieces.
      for (const std::size_t chunk : {1, 4, 5, 64, 1 << 16}) {
        // The separator is printed as a number, 10 or 0, since neither shows as a character.
        EXPECT_EQ(Items(data, separator, step, chunk), expected)
            << "separator " << int{separator} << ", data size " << data.size() << ", step " << step
            << ", chunk " << chunk;
      }
    }
  }
}

TEST(ItemReaderTest, ShortItemsComeInOnePieceAndLongOnesInPiecesOfTheBuffer) {
  std::string data;
  // These lines take 1890 bytes, many times the 64-byte buffer, so the buffer must be refilled
  // among them without splitting a short item.
  for (int i = 0; i < 500; ++i) data += std::to_string(i) + "\n";
  data += std::string(3000, 'L') + "\n";
  ChunkedSource source(data, 13);
  ItemReader reader(source, '\n', 64);
  for (int i = 0; i < 500; ++i) {
    const auto piece = reader.Next();
    ASSERT_TRUE(piece.has_value());
    EXPECT_EQ(piece->bytes, std::to_string(i));
    EXPECT_TRUE(piece->last);
  }
  std::size_t pieces = 0;
  std::string joined;
  for (;;) {
    const auto piece = reader.Next();
    ASSERT_TRUE(piece.has_value());
    joined += piece->bytes;
    ++pieces;
    if (piece->last) break;
  }
  EXPECT_EQ(joined, std::string(3000, 'L'));
  // Integer division makes the bound 46. An item handed over whole would count as 1 and fail.
  EXPECT_GE(pieces, 3000U / 64);
  EXPECT_FALSE(reader.Next().has_value());
}

TEST(ItemReaderTest, ReadErrorsReachTheCaller) {
  class Failing final : public varnok::tool::ByteSource {
   public:
    std::size_t Read(std::span<char> into) override {
      // The first call delivers a complete item and every later one throws, so the error can only
      // surface after "a" has been returned.
      if (calls_++ > 0) throw varnok::tool::FatalError("read error: Input/output error");
      into[0] = 'a';
      into[1] = '\n';
      return 2;
    }

   private:
    int calls_ = 0;
  } source;
  ItemReader reader(source, '\n', 8);
  const auto first = reader.Next();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->bytes, "a");
  EXPECT_THROW((void)reader.Next(), varnok::tool::FatalError);
}

}  // namespace
