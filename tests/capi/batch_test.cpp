// The C library's batches against its one-item calls: every item as
// varnok_encode or varnok_decode gives it alone, across the runs the library
// cuts a batch into, with the failures a C caller can make.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/capi.h"

namespace {

// Runs whole arrays of items through the batch calls and holds the results against the one-item
// calls, the promised total length and the rules on bad arguments. The tests turn strings into
// pointer and length pairs with Items, ask for the total length, size one output buffer by it,
// then walk the results while adding up where each item should start. DecodeOne is the yardstick
// in both directions: it reads back what a batch encoded, and it gives the text and status that a
// batch decode must match.
constexpr std::string_view kKey = "secret";

// The items borrow the strings' bytes, so texts must stay alive and unchanged while the items are
// used. An empty string becomes a null pointer with length 0, which puts that form of an empty
// item through the batches as well.
std::vector<varnok_item> Items(const std::vector<std::string>& texts) {
  std::vector<varnok_item> items;
  items.reserve(texts.size());
  for (const std::string& t : texts) items.push_back({t.empty() ? nullptr : t.data(), t.size()});
  return items;
}

std::string DecodeOne(const std::string& cipher, varnok_status& status) {
  // Half the characters plus one is enough room: 3 characters decode to 1 byte and get 2, and
  // empty cipher text still gets a buffer that is not null.
  std::string text(cipher.size() / 2 + 1, '\0');
  std::size_t length = 0;
  status = varnok_decode(cipher.data(), cipher.size(), kKey.data(), kKey.size(), text.data(),
                         text.size(), &length, nullptr);
  // A failure gives the empty text, so it compares equal to a batch result of length 0.
  text.resize(status == VARNOK_OK ? length : 0);
  return text;
}

// 1000 texts of 0 to 99 bytes, every byte value among them: four runs.
std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 1000; ++i) {
    std::string text;
    // Item 1 is the single byte 31. Item 256 has 56 bytes and starts with 256 * 31 % 256 = 0, so
    // zero bytes are covered too.
    for (std::size_t b = 0; b < i % 100; ++b) text += static_cast<char>((i * 31 + b * 7) % 256);
    texts.push_back(text);
  }
  return texts;
}

TEST(CapiBatch, EncodesEachItemAsTheOneItemCallDoes) {
  const std::vector<std::string> texts = Texts();
  const std::vector<varnok_item> items = Items(texts);
  std::size_t size = 0;
  // Each item takes 2 characters for its seed pair and 2 for each byte, here 1000 * 2 + 2 * 49500
  // = 101000 in all.
  ASSERT_EQ(varnok_encoded_batch_length(items.data(), items.size(), &size), VARNOK_OK);
  std::string out(size, '\0');
  std::vector<varnok_item_result> results(items.size());
  ASSERT_EQ(varnok_encode_batch(items.data(), items.size(), kKey.data(), kKey.size(), out.data(),
                                out.size(), results.data()),
            VARNOK_OK);
  std::size_t at = 0;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].status, VARNOK_OK);
    EXPECT_EQ(results[i].offset, at);
    EXPECT_EQ(results[i].length, 2 + 2 * texts[i].size());
    // Encoded items lie end to end, so the next offset is the sum of the lengths so far.
    at += results[i].length;
    const std::string cipher = out.substr(results[i].offset, results[i].length);
    EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    varnok_status status = VARNOK_OK;
    // Zero bytes come back as 255, as from any encode.
    std::string want = texts[i];
    for (char& c : want) c = c == '\0' ? '\xFF' : c;
    EXPECT_EQ(DecodeOne(cipher, status), want);
  }
  EXPECT_EQ(at, size);
}

TEST(CapiBatch, DecodesEachItemAsTheOneItemCallDoes) {
  // Cipher texts of the texts, with damaged ones among them: unreadable
  // seed pairs, empty, lowercase, odd, a pair that is not hex.
  std::vector<std::string> ciphers;
  for (const std::string& text : Texts()) {
    std::string cipher(2 + 2 * text.size(), '\0');
    std::size_t length = 0;
    ASSERT_EQ(varnok_encode(text.data(), text.size(), kKey.data(), kKey.size(), cipher.data(),
                            cipher.size(), &length),
              VARNOK_OK);
    ciphers.push_back(cipher);
  }
  for (std::size_t i = 0; i < ciphers.size(); i += 37) ciphers[i].replace(0, 2, "Z1");
  // The damage is laid on in this order and some items take it twice: item 611 is cleared here and
  // then becomes just "7", and item 998 gets "7" and then "G0", which leaves it odd with its last
  // pairs shifted.
  for (std::size_t i = 5; i < ciphers.size(); i += 101) ciphers[i].clear();
  for (std::size_t i = 7; i < ciphers.size(); i += 41) {
    for (char& c : ciphers[i]) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (std::size_t i = 9; i < ciphers.size(); i += 43) ciphers[i] += "7";
  for (std::size_t i = 11; i < ciphers.size(); i += 47) ciphers[i] += "G0";
  // Taken only after the last change to the strings, since appending can move their bytes.
  const std::vector<varnok_item> items = Items(ciphers);
  std::size_t size = 0;
  ASSERT_EQ(varnok_decoded_batch_length(items.data(), items.size(), &size), VARNOK_OK);
  std::string out(size, '\0');
  std::vector<varnok_item_result> results(items.size());
  ASSERT_EQ(varnok_decode_batch(items.data(), items.size(), kKey.data(), kKey.size(), out.data(),
                                out.size(), results.data()),
            VARNOK_OK);
  std::size_t at = 0;
  for (std::size_t i = 0; i < ciphers.size(); ++i) {
    SCOPED_TRACE(i);
    varnok_status status = VARNOK_OK;
    const std::string want = DecodeOne(ciphers[i], status);
    EXPECT_EQ(results[i].status, status);
    EXPECT_EQ(results[i].offset, at);
    EXPECT_EQ(out.substr(results[i].offset, results[i].length), want);
    std::size_t place = 0;
    ASSERT_EQ(varnok_decoded_length(ciphers[i].size(), &place), VARNOK_OK);
    // A decoded item's place follows from its cipher length alone, not from the bytes it gave. A
    // failed item therefore leaves its place unused and the offsets after it stay put.
    at += place;
  }
  EXPECT_EQ(at, size);
}

TEST(CapiBatch, RefusesWhatACallerGetsWrongWritingNothing) {
  const std::vector<std::string> texts = {"abc", "", "de"};
  std::vector<varnok_item> items = Items(texts);
  std::size_t size = 0;
  ASSERT_EQ(varnok_encoded_batch_length(items.data(), items.size(), &size), VARNOK_OK);
  EXPECT_EQ(size, 8U + 2U + 6U);
  std::string out(size, '#');
  std::vector<varnok_item_result> results(items.size());
  EXPECT_EQ(varnok_encode_batch(items.data(), items.size(), kKey.data(), kKey.size(), out.data(),
                                size - 1, results.data()),
            VARNOK_BUFFER_TOO_SMALL);
  // '#' is no hexadecimal digit, so a single character written by the refused call would show.
  EXPECT_EQ(out, std::string(size, '#'));
  EXPECT_EQ(varnok_encode_batch(items.data(), items.size(), kKey.data(), kKey.size(), out.data(),
                                size, nullptr),
            VARNOK_INVALID_ARGUMENT);
  EXPECT_EQ(
      varnok_encode_batch(nullptr, 1, kKey.data(), kKey.size(), out.data(), size, results.data()),
      VARNOK_INVALID_ARGUMENT);
  EXPECT_EQ(varnok_decoded_batch_length(items.data(), items.size(), nullptr),
            VARNOK_INVALID_ARGUMENT);
  // A null pointer with length 3 is refused even by a call that only adds up lengths.
  items[0].data = nullptr;
  EXPECT_EQ(varnok_decoded_batch_length(items.data(), items.size(), &size),
            VARNOK_INVALID_ARGUMENT);
  // Items each within the longest result whose sum is beyond it: the
  // lengths alone are read.
  static const char kAny = 0;
  // With a limit of 11, half would be 4 and one item would encode to 2 + 2 * 4 = 10, one below the
  // limit, while two would need 20.
  const std::size_t half = (VARNOK_MAX_LENGTH - 2) / 2;
  const std::vector<varnok_item> large = {{&kAny, half}, {&kAny, half}};
  ASSERT_EQ(varnok_encoded_batch_length(large.data(), 1, &size), VARNOK_OK);
  EXPECT_EQ(size, VARNOK_MAX_LENGTH - 1);
  EXPECT_EQ(varnok_encoded_batch_length(large.data(), 2, &size), VARNOK_OUT_OF_MEMORY);
  // Each of these decodes to at most (SIZE_MAX - 2) / 2 bytes. Two of them make SIZE_MAX - 3,
  // which a size_t still holds, so it is the limit on results that refuses them and not a wrapped
  // sum.
  const std::vector<varnok_item> long_ciphers = {{&kAny, SIZE_MAX}, {&kAny, SIZE_MAX}};
  ASSERT_EQ(varnok_decoded_batch_length(long_ciphers.data(), 1, &size), VARNOK_OK);
  EXPECT_EQ(size, (SIZE_MAX - 2) / 2);
  EXPECT_EQ(varnok_decoded_batch_length(long_ciphers.data(), 2, &size), VARNOK_OUT_OF_MEMORY);
  // The room claimed is far beyond the 16 bytes of out, and the items claim far more than the one
  // byte behind them. The sum has to be refused before any item is read or written.
  EXPECT_EQ(varnok_encode_batch(large.data(), 2, kKey.data(), kKey.size(), out.data(), SIZE_MAX,
                                results.data()),
            VARNOK_OUT_OF_MEMORY);
  // An empty batch, with no buffers at all.
  EXPECT_EQ(varnok_encode_batch(nullptr, 0, nullptr, 0, nullptr, 0, nullptr), VARNOK_OK);
  EXPECT_EQ(varnok_decode_batch(nullptr, 0, nullptr, 0, nullptr, 0, nullptr), VARNOK_OK);
}

}  // namespace
