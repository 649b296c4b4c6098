// Any cipher text and key: DecodeText never crashes, fails only on an
// unreadable seed pair with the exact message, and otherwise agrees byte for
// byte with the plain reference decoder, and so do its value pairs decoded
// in blocks apart (the block size from the input), each from the point the
// blocks before it leave.
//
// Input: [key length n] [n key bytes] [cipher text to the end]. The cipher
// text ends where the fuzzer's buffer ends, so any read past it is caught.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/resumable.hpp"

namespace {

using varnok::fuzz::Fail;

varnok::reference::Decoded Run(std::string_view cipher, std::string_view key) {
  try {
    return {false, varnok::DecodeText(cipher, key)};
  } catch (const varnok::EConvertError& e) {
    return {true, e.what()};
  } catch (const std::bad_alloc&) {
    Fail("DecodeText ran out of memory on a small input");
  } catch (...) {
    Fail("DecodeText threw something other than EConvertError");
  }
}

void Check(std::string_view cipher, std::string_view key) {
  const varnok::reference::Decoded got = Run(cipher, key);
  const varnok::reference::Decoded want = varnok::reference::Decode(cipher, key);
  if (got.failed != want.failed) Fail(got.failed ? "unexpected error" : "missing error");
  if (want.failed) {
    // The exact message is the reference's; what() shows the pair escaped.
    const std::string_view pair = cipher.substr(0, 2);
    if (varnok::SeedPairMessage(pair, varnok::MessageForm::kExact) != want.value) {
      Fail("wrong exact error message");
    }
    if (got.value != varnok::SeedPairMessage(pair, varnok::MessageForm::kEscaped)) {
      Fail("wrong error message");
    }
    return;
  }
  if (got.value.size() != want.value.size()) Fail("wrong output length");
  if (got.value != want.value) Fail("output differs from the reference decoder");
}

// The whole value pairs of a cipher text with a readable seed, in blocks of
// `blockPairs`: scanned, chained, then decoded from the last block back.
void CheckBlocks(std::string_view cipher, std::string_view key, std::size_t blockPairs) {
  if (cipher.size() < 4) return;  // no whole value pair
  std::string want;
  try {
    want = varnok::DecodeText(cipher, key);
  } catch (const varnok::EConvertError&) {
    return;
  }
  const std::string_view pairs = cipher.substr(2, (cipher.size() - 2) / 2 * 2);
  const std::size_t blocks = (pairs.size() / 2 + blockPairs - 1) / blockPairs;
  std::vector<varnok::DecodePoint> points(blocks + 1);
  points[0] = varnok::StartOf(static_cast<unsigned>(varnok::reference::SeedOf(cipher)));
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::string_view block = pairs.substr(2 * b * blockPairs, 2 * blockPairs);
    points[b + 1] =
        varnok::PointAfter(points[b], block.size() / 2, varnok::LastReadableValue(block));
  }
  const varnok::BlockDecoder decoder(key);
  std::string got(pairs.size() / 2, '\0');
  for (std::size_t b = blocks; b-- > 0;) {
    const std::string_view block = pairs.substr(2 * b * blockPairs, 2 * blockPairs);
    const varnok::DecodePoint end = decoder.Decode(
        block, points[b], std::span<char>(got).subspan(b * blockPairs, block.size() / 2));
    if (end != points[b + 1]) Fail("a block ends elsewhere than the chain says");
  }
  if (got != want) Fail("blocks decoded apart differ from DecodeText");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t keyLength = std::min<std::size_t>(data[0], size - 1);
  const auto* chars = reinterpret_cast<const char*>(data);
  const std::string_view key(chars + 1, keyLength);
  const std::string_view cipher(chars + 1 + keyLength, size - 1 - keyLength);
  Check(cipher, key);
  CheckBlocks(cipher, key, static_cast<std::size_t>(data[0] % 40) + 1);

  // Vectorised paths may depend on where the text sits in memory: the same
  // text at another alignment must decode the same. Each copy is sized
  // exactly, so over-reads are still caught.
  const auto shift = static_cast<std::size_t>(data[0] % 15) + 1;
  std::vector<char> moved(shift + cipher.size());
  std::copy(cipher.begin(), cipher.end(), moved.begin() + static_cast<std::ptrdiff_t>(shift));
  Check(std::string_view(moved.data() + shift, cipher.size()), key);
  return 0;
}
