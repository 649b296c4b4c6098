// Any text, key and seed: the encoder agrees byte for byte with the plain
// reference encoder, and decoding gives the text back (byte 0 as 255), from
// upper- and lowercase cipher text alike. EncodeText with a drawn seed gives
// what EncodeTextWithSeed gives with the seed read back from its first pair.
//
// Input: [seed] [key length n] [n key bytes] [text to the end].
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.hpp"
#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

namespace {

using varnok::fuzz::Fail;

void CheckDecodes(std::string_view cipher, std::string_view key, std::string_view text) {
  if (varnok::DecodeText(cipher, key) != varnok::reference::AsDecoded(text)) {
    Fail("decode(encode(text)) is not the text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t seed = data[0];
  const std::size_t keyLength = std::min<std::size_t>(data[1], size - 2);
  const auto* chars = reinterpret_cast<const char*>(data);
  const std::string_view key(chars + 2, keyLength);
  const std::string_view text(chars + 2 + keyLength, size - 2 - keyLength);

  const std::string cipher = varnok::EncodeTextWithSeed(text, key, seed);
  if (cipher.size() != varnok::EncodedLength(text.size())) Fail("wrong cipher text length");
  if (cipher != varnok::reference::Encode(text, key, seed)) {
    Fail("cipher text differs from the reference encoder");
  }
  CheckDecodes(cipher, key, text);

  std::string lower = cipher;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  CheckDecodes(lower, key, text);

  // The same text at another alignment encodes the same.
  const std::size_t shift = seed % 15 + 1;
  std::vector<char> moved(shift + text.size());
  std::copy(text.begin(), text.end(), moved.begin() + static_cast<std::ptrdiff_t>(shift));
  if (varnok::EncodeTextWithSeed(std::string_view(moved.data() + shift, text.size()), key, seed) !=
      cipher) {
    Fail("encoding depends on where the text sits in memory");
  }

  const std::string drawn = varnok::EncodeText(text, key);
  if (drawn.size() != cipher.size()) Fail("EncodeText gives the wrong length");
  const int drawnSeed = varnok::reference::PairAt(drawn, 0);
  if (drawnSeed < 0) Fail("EncodeText wrote an unreadable seed pair");
  if (drawn != varnok::EncodeTextWithSeed(text, key, static_cast<std::uint8_t>(drawnSeed))) {
    Fail("EncodeText differs from EncodeTextWithSeed under its own seed");
  }
  return 0;
}
