// The tool's line splitting: whatever the stream and however its reads are
// cut, LineReader yields exactly the lines of a plain split at LF (one CR
// before each LF dropped, a last unterminated line kept), then stays at the end.
//
// Input: [chunk size byte] [read size byte] [stream to the end].
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "line_reader.hpp"

namespace {

using varnok::fuzz::Fail;

// Hands out the stream in reads of changing, small sizes.
class PieceSource final : public varnok::tool::ByteSource {
 public:
  PieceSource(std::string_view bytes, unsigned pieceSeed) : bytes_(bytes), state_(pieceSeed) {}

  std::size_t Read(std::span<char> into) override {
    if (into.empty()) Fail("LineReader asked for an empty read");
    if (ended_) Fail("LineReader read again after the end of the stream");
    state_ = state_ * 1103515245U + 12345U;
    const std::size_t piece = (state_ >> 16) % 37 + 1;
    const std::size_t n = std::min({piece, into.size(), bytes_.size()});
    std::memcpy(into.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    if (n == 0) ended_ = true;
    return n;
  }

 private:
  std::string_view bytes_;
  unsigned state_;
  bool ended_ = false;
};

std::vector<std::string> PlainSplit(std::string_view s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\n') continue;
    std::string_view line = s.substr(start, i - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = i + 1;
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Small chunks put line ends on every kind of buffer boundary.
  const std::size_t chunk = data[0] % 64;  // 0 is taken as 1
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  PieceSource source(stream, data[1]);
  varnok::tool::LineReader reader(source, chunk);
  std::vector<std::string> got;
  while (const std::optional<std::string_view> line = reader.Next()) got.emplace_back(*line);
  if (reader.Next()) Fail("a line after the end of the stream");
  if (got != PlainSplit(stream)) Fail("lines differ from a plain split at LF");
  return 0;
}
