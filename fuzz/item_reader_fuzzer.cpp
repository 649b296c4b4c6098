// The tool's item splitting: whatever the stream, however its reads are cut
// and whatever the buffer size, ItemReader's pieces join into exactly the
// items of a plain split at the separator (for LF, one CR before each LF
// dropped; a last unterminated item kept), then it stays at the end.
//
// Input: [chunk size byte, its low bit the separator: LF or NUL]
//        [read size byte] [stream to the end].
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
#include "item_reader.hpp"

namespace {

using varnok::fuzz::Fail;

// Hands out the stream in reads of changing, small sizes.
class PieceSource final : public varnok::tool::ByteSource {
 public:
  PieceSource(std::string_view bytes, unsigned pieceSeed) : bytes_(bytes), state_(pieceSeed) {}

  std::size_t Read(std::span<char> into) override {
    if (into.empty()) Fail("ItemReader asked for an empty read");
    if (ended_) Fail("ItemReader read again after the end of the stream");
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

std::vector<std::string> PlainSplit(std::string_view s, char separator) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != separator) continue;
    std::string_view item = s.substr(start, i - start);
    if (separator == '\n' && !item.empty() && item.back() == '\r') item.remove_suffix(1);
    items.emplace_back(item);
    start = i + 1;
  }
  if (start < s.size()) items.emplace_back(s.substr(start));
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Small buffers put item ends on every kind of buffer boundary.
  const std::size_t chunk = (data[0] >> 1) % 64;  // below 4 is taken as 4
  const char separator = (data[0] & 1) != 0 ? '\0' : '\n';
  const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);

  PieceSource source(stream, data[1]);
  varnok::tool::ItemReader reader(source, separator, chunk);
  std::vector<std::string> got;
  bool open = false;
  while (const std::optional<varnok::tool::ItemReader::Piece> piece = reader.Next()) {
    if (piece->bytes.size() > std::max<std::size_t>(chunk, 4)) Fail("a piece beyond the buffer");
    if (!open) got.emplace_back();
    got.back() += piece->bytes;
    open = !piece->last;
  }
  if (open) Fail("the stream ended inside an item");
  if (reader.Next()) Fail("an item after the end of the stream");
  if (got != PlainSplit(stream, separator)) Fail("items differ from a plain split");
  return 0;
}
