// The batch calls give every item what the one-item calls give it, on every
// processor path: the input's items encoded under the seeds a clock reading
// leads to, and the same items read as cipher texts (any bytes: the lenient
// reading, odd lengths, zero bytes and unreadable seeds), and the batch's own
// cipher texts read back, in lowercase too.
//
// Input: [4 clock bytes] [key length n] [n key bytes], then items, each a
// length byte and that many bytes (the last one cut short by the end).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "varnok/batch.hpp"
#include "varnok/cipher.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::DecodePath;
using varnok::fuzz::Fail;

constexpr DecodePath kPaths[] = {DecodePath::kPlain, DecodePath::kSse2, DecodePath::kAvx2};

void CheckEncode(DecodePath path, std::uint32_t clock, const std::vector<std::string_view>& texts,
                 std::string_view key, std::string& cipherBytes) {
  std::size_t total = 0;
  if (!varnok::EncodedBatchLength(texts, total)) Fail("a small batch has no length");
  std::string out(total, '\0');
  std::vector<varnok::ItemResult> results(texts.size());
  if (!varnok::EncodeBatchWith(path, clock, texts, key, out, results)) Fail("encoding refused");
  std::uint32_t state = clock;
  std::size_t at = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string expected =
        varnok::EncodeTextWithSeed(texts[i], key, varnok::SeedFromState(state));
    state = state * 1664525U + 1013904223U;
    if (results[i].offset != at || results[i].length != expected.size() ||
        results[i].status != varnok::ItemStatus::kOk) {
      Fail("an encoded item's place is wrong");
    }
    if (out.compare(at, expected.size(), expected) != 0) Fail("an encoded item differs");
    at += expected.size();
  }
  cipherBytes = out;
}

void CheckDecode(DecodePath path, const std::vector<std::string_view>& ciphers,
                 std::string_view key) {
  std::size_t total = 0;
  if (!varnok::DecodedBatchLength(ciphers, total)) Fail("a small batch has no length");
  std::string out(total, '\x7E');
  std::vector<varnok::ItemResult> results(ciphers.size());
  if (!varnok::DecodeBatchWith(path, ciphers, key, out, results)) Fail("decoding refused");
  std::size_t at = 0;
  for (std::size_t i = 0; i < ciphers.size(); ++i) {
    const std::size_t place = varnok::DecodedLength(ciphers[i].size());
    if (results[i].offset != at) Fail("a decoded item's place is wrong");
    try {
      const std::string expected = varnok::DecodeText(ciphers[i], key);
      if (results[i].status != varnok::ItemStatus::kOk || results[i].length != place ||
          out.compare(at, place, expected) != 0) {
        Fail("a decoded item differs");
      }
    } catch (const varnok::EConvertError&) {
      if (results[i].status != varnok::ItemStatus::kUnreadableSeed || results[i].length != 0 ||
          out.compare(at, place, std::string(place, '\x7E')) != 0) {
        Fail("an item with an unreadable seed is not reported as one");
      }
    }
    at += place;
  }
}

std::vector<std::string_view> Split(std::string_view bytes, const std::vector<std::size_t>& sizes) {
  std::vector<std::string_view> items;
  items.reserve(sizes.size());
  std::size_t at = 0;
  for (const std::size_t size : sizes) {
    items.push_back(bytes.substr(at, size));
    at += size;
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::uint32_t clock = 0;
  std::memcpy(&clock, data, 4);
  const std::size_t keyLength = std::min<std::size_t>(data[4], size - 5);
  const auto* chars = reinterpret_cast<const char*>(data);
  const std::string_view key(chars + 5, keyLength);
  std::vector<std::string_view> items;
  for (std::size_t at = 5 + keyLength; at < size;) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    items.emplace_back(chars + at + 1, length);
    at += 1 + length;
  }

  for (const DecodePath path : kPaths) {
    if (!varnok::DecodePathAvailable(path)) continue;
    std::string cipherBytes;
    CheckEncode(path, clock, items, key, cipherBytes);
    CheckDecode(path, items, key);
    // The batch's own cipher texts, and each in lowercase.
    std::vector<std::size_t> sizes;
    sizes.reserve(items.size());
    for (const std::string_view item : items) sizes.push_back(2 + 2 * item.size());
    CheckDecode(path, Split(cipherBytes, sizes), key);
    for (char& c : cipherBytes) c = static_cast<char>(c >= 'A' && c <= 'F' ? c + 32 : c);
    CheckDecode(path, Split(cipherBytes, sizes), key);
  }
  return 0;
}
