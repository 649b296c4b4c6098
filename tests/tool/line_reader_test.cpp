#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "errors.hpp"
#include "line_reader.hpp"

namespace {

using namespace std::string_literals;
using varnok::tool::LineReader;

// Hands out `data` at most `step` bytes per read, as a pipe might.
class ChunkedSource final : public varnok::tool::ByteSource {
 public:
  ChunkedSource(std::string data, std::size_t step) : data_(std::move(data)), step_(step) {}
  std::size_t Read(std::span<char> into) override {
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

std::vector<std::string> Lines(const std::string& data, std::size_t step, std::size_t chunk) {
  ChunkedSource source(data, step);
  LineReader reader(source, chunk);
  std::vector<std::string> lines;
  while (const auto line = reader.Next()) lines.emplace_back(*line);
  EXPECT_FALSE(reader.Next().has_value()) << "the end must stay the end";
  return lines;
}

TEST(LineReaderTest, SplitsTheSameWhateverTheChunkBoundaries) {
  const std::string longLine(10000, 'x');
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n\n", {"", ""}},
      {"\r\n", {""}},
      {"a\rb\n", {"a\rb"}},  // a CR inside a line is data
      {"abc\r", {"abc\r"}},  // and so is one with no LF after it
      {"\r\r\n", {"\r"}},    // only the CR right before the LF goes
      {"x\0y\n\0"s, {"x\0y"s, "\0"s}},
      {"one\ntwo\r\n\nthree", {"one", "two", "", "three"}},
      {longLine + "\n" + longLine + "\r\nend", {longLine, longLine, "end"}},
  };
  for (const auto& [data, expected] : cases) {
    // A file read in place splits the same way as a stream.
    std::string_view rest = data;
    std::vector<std::string> inPlace;
    while (const auto line = varnok::tool::TakeLine(rest)) inPlace.emplace_back(*line);
    EXPECT_EQ(inPlace, expected) << "in place, data size " << data.size();
    for (const std::size_t step : {1, 2, 3, 7, 4096}) {
      for (const std::size_t chunk : {1, 2, 5, 64, 1 << 20}) {
        EXPECT_EQ(Lines(data, step, chunk), expected)
            << "data size " << data.size() << ", step " << step << ", chunk " << chunk;
      }
    }
  }
}

TEST(LineReaderTest, ViewsStayValidUntilTheNextCall) {
  // Many short lines after a long one make the buffer compact and grow.
  std::string data(3000, 'L');
  data += '\n';
  for (int i = 0; i < 500; ++i) data += std::to_string(i) + "\n";
  ChunkedSource source(data, 13);
  LineReader reader(source, 16);
  ASSERT_EQ(reader.Next(), std::string(3000, 'L'));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(reader.Next(), std::to_string(i));
  EXPECT_FALSE(reader.Next().has_value());
}

TEST(LineReaderTest, ReadErrorsReachTheCaller) {
  class Failing final : public varnok::tool::ByteSource {
   public:
    std::size_t Read(std::span<char> into) override {
      if (calls_++ > 0) throw varnok::tool::FatalError("read error: Input/output error");
      into[0] = 'a';
      into[1] = '\n';
      return 2;
    }

   private:
    int calls_ = 0;
  } source;
  LineReader reader(source, 8);
  EXPECT_EQ(reader.Next(), "a");
  EXPECT_THROW((void)reader.Next(), varnok::tool::FatalError);
}

}  // namespace
