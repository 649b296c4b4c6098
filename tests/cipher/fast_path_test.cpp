// The encoder and decoder take shortcuts (whole key cycles, buffered output,
// SIMD blocks); each is checked here against a plain reading of the format on
// the same inputs (the reference model), around every boundary a shortcut
// introduces.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "varnok/cipher.hpp"
#include "varnok/reference.hpp"
#include "varnok/testing.hpp"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#define VARNOK_TEST_X86 1
#endif

namespace {

std::string RandomBytes(std::mt19937& rng, std::size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Text lengths either side of the encoder's internal runs (64 key bytes) and
// output buffers (2047 text bytes in the first, 2048 in each after).
constexpr std::size_t kEncodeLengths[] = {0,    1,    2,    3,    15,   16,   17,   63,
                                          64,   65,   127,  128,  129,  130,  200,  2046,
                                          2047, 2048, 2049, 4094, 4095, 4096, 4097, 6200};

TEST(FastPathTest, EncoderMatchesTheReferenceEncoderForEveryKeyLength) {
  std::mt19937 rng(2024);
  for (std::size_t keyLength = 0; keyLength <= 40; ++keyLength) {
    const std::string key = RandomBytes(rng, keyLength);
    for (const std::size_t n : kEncodeLengths) {
      const std::string text = RandomBytes(rng, n);
      const auto seed = static_cast<std::uint8_t>(rng());
      ASSERT_EQ(varnok::EncodeTextWithSeed(text, key, seed),
                varnok::reference::Encode(text, key, seed))
          << "key length " << keyLength << ", text length " << n;
    }
  }
}

TEST(FastPathTest, EncoderMatchesTheReferenceEncoderForLongKeys) {
  // Keys used in place, wrapping inside and across output buffers.
  std::mt19937 rng(7);
  for (const std::size_t keyLength : {63U, 64U, 65U, 100U, 2047U, 2048U, 3000U, 9000U}) {
    const std::string key = RandomBytes(rng, keyLength);
    for (const std::size_t n : {keyLength - 1, keyLength, keyLength + 1, 3 * keyLength + 5}) {
      const std::string text = RandomBytes(rng, n);
      ASSERT_EQ(varnok::EncodeTextWithSeed(text, key, 0xFF),
                varnok::reference::Encode(text, key, 0xFF))
          << "key length " << keyLength << ", text length " << n;
    }
  }
}

// What the processor says it has, asked with cpuid itself rather than through
// the library's checks: SSE2, and AVX2 with the system saving its registers.
struct ProcessorHas {
  bool sse2 = false;
  bool avx2 = false;
};

ProcessorHas AskTheProcessor() {
  ProcessorHas has;
#ifdef VARNOK_TEST_X86
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return has;
  has.sse2 = (d & bit_SSE2) != 0;
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return has;
  unsigned xcr0 = 0;
  unsigned xcr0High = 0;
  __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  if ((xcr0 & 6U) != 6U) return has;  // XMM and YMM state
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return has;
  has.avx2 = (b & bit_AVX2) != 0;
#endif
  return has;
}

TEST(FastPathTest, EachBlockPathIsOfferedExactlyWhereTheProcessorHasIt) {
  // Built for x86 with GCC or Clang, the library has both kernels: a path it
  // does not offer here goes untested and unused, one it offers without the
  // instructions crashes. Elsewhere only the plain path exists.
  const ProcessorHas has = AskTheProcessor();
  EXPECT_TRUE(varnok::DecodePathAvailable(varnok::DecodePath::kPlain));
  EXPECT_EQ(varnok::DecodePathAvailable(varnok::DecodePath::kSse2), has.sse2);
  EXPECT_EQ(varnok::DecodePathAvailable(varnok::DecodePath::kAvx2), has.avx2);
  // WebAssembly's kernels are built into the WebAssembly module alone.
  EXPECT_FALSE(varnok::DecodePathAvailable(varnok::DecodePath::kWasmSimd));
  for (const auto path :
       {varnok::DecodePath::kSse2, varnok::DecodePath::kAvx2, varnok::DecodePath::kWasmSimd}) {
    if (!varnok::DecodePathAvailable(path)) {
      EXPECT_THROW((void)varnok::DecodeTextWith(path, "00", ""), std::invalid_argument);
    }
  }
}

// A decoder, by name: one of the paths, or DecodeText, which takes the
// fastest one here.
struct DecoderUnderTest {
  const char* name;
  const char* instructions;  // what the path needs, or nullptr
  std::optional<varnok::DecodePath> path;
};

constexpr DecoderUnderTest kDecoders[] = {
    {"DecodeText", nullptr, std::nullopt},
    {"Plain", nullptr, varnok::DecodePath::kPlain},
    {"Sse2", "SSE2", varnok::DecodePath::kSse2},
    {"Avx2", "AVX2", varnok::DecodePath::kAvx2},
};

// gtest shows a decoder by its name.
void PrintTo(const DecoderUnderTest& decoder, std::ostream* out) { *out << decoder.name; }

#ifdef VARNOK_REQUIRE_ALL
constexpr bool kRequireAll = true;
#else
constexpr bool kRequireAll = false;
#endif

// Each test below runs once for each decoder. A path the processor lacks is
// skipped, naming it; where the processor has its instructions and the path
// still cannot run, the test fails under VARNOK_REQUIRE_ALL.
class DecoderTest : public ::testing::TestWithParam<DecoderUnderTest> {
 protected:
  void SetUp() override {
    const DecoderUnderTest& decoder = GetParam();
    if (!decoder.path || varnok::DecodePathAvailable(*decoder.path)) return;
    const ProcessorHas has = AskTheProcessor();
    const bool processorHasIt = *decoder.path == varnok::DecodePath::kSse2 ? has.sse2 : has.avx2;
    if (kRequireAll && processorHasIt) {
      FAIL() << "the processor has " << decoder.instructions << ", but the " << decoder.name
             << " decoder path did not run";
    }
    if (processorHasIt) {
      GTEST_SKIP() << "the " << decoder.name << " decoder path did not run, although the "
                   << "processor has " << decoder.instructions;
    }
    GTEST_SKIP() << "the " << decoder.name << " decoder path did not run: the processor has no "
                 << decoder.instructions;
  }

  // This decoder against the reference decoder.
  static void ExpectDecodesAsReference(std::string_view cipher, std::string_view key,
                                       const std::string& context) {
    const varnok::reference::Decoded reference = varnok::reference::Decode(cipher, key);
    ASSERT_FALSE(reference.failed) << context << ": the seed pair must be readable";
    const DecoderUnderTest& decoder = GetParam();
    ASSERT_EQ(decoder.path ? varnok::DecodeTextWith(*decoder.path, cipher, key)
                           : varnok::DecodeText(cipher, key),
              reference.value)
        << context;
  }
};

INSTANTIATE_TEST_SUITE_P(FastPath, DecoderTest, ::testing::ValuesIn(kDecoders),
                         [](const ::testing::TestParamInfo<DecoderUnderTest>& info) {
                           return std::string(info.param.name);
                         });

// Pair counts either side of one, two and several blocks of 16 and 32.
constexpr std::size_t kDecodePairs[] = {0,  1,  2,  15, 16, 17, 31, 32,  33,  47,  48,
                                        49, 63, 64, 65, 95, 96, 97, 127, 128, 129, 300};

TEST_P(DecoderTest, ValidCipherTextDecodesAlikeForEveryKeyLength) {
  std::mt19937 rng(99);
  for (std::size_t keyLength = 0; keyLength <= 40; ++keyLength) {
    const std::string key = RandomBytes(rng, keyLength);
    for (const std::size_t n : kDecodePairs) {
      const std::string cipher =
          varnok::EncodeTextWithSeed(RandomBytes(rng, n), key, static_cast<std::uint8_t>(rng()));
      const std::string context =
          "key length " + std::to_string(keyLength) + ", pairs " + std::to_string(n);
      ExpectDecodesAsReference(cipher, key, context);
      // An odd last character, and every digit in lowercase.
      ExpectDecodesAsReference(cipher + "7", key, context + ", odd");
      std::string lower = cipher;
      for (char& c : lower) c = static_cast<char>(c >= 'A' ? c + ('a' - 'A') : c);
      ExpectDecodesAsReference(lower, key, context + ", lowercase");
    }
  }
}

TEST_P(DecoderTest, LongKeysWrapInsideBlocks) {
  std::mt19937 rng(5);
  for (const std::size_t keyLength : {63U, 64U, 65U, 70U, 95U, 96U, 97U, 100U, 1000U}) {
    const std::string key = RandomBytes(rng, keyLength);
    const std::string cipher = varnok::EncodeTextWithSeed(RandomBytes(rng, 777), key, 0x10);
    ExpectDecodesAsReference(cipher, key, "key length " + std::to_string(keyLength));
  }
}

TEST_P(DecoderTest, AnUnreadablePairAtEveryOffsetOfABlock) {
  // Each character class boundary around the hex digits, zero bytes and bytes
  // above 127, put at each character of each pair of three 32-pair blocks:
  // the block falls back to one pair at a time and hands on its state.
  using namespace std::string_literals;
  const std::string bad = "/:@G`gx \0\x80\xFF"s;
  std::mt19937 rng(17);
  const std::string key = RandomBytes(rng, 7);
  const std::string cipher = varnok::EncodeTextWithSeed(RandomBytes(rng, 96), key, 0xFF);
  for (std::size_t pair = 0; pair < 96; ++pair) {
    for (std::size_t half = 0; half < 2; ++half) {
      for (const char c : bad) {
        std::string broken = cipher;
        broken[2 + 2 * pair + half] = c;
        ExpectDecodesAsReference(broken, key,
                                 "pair " + std::to_string(pair) + "." + std::to_string(half) +
                                     ", byte " + std::to_string(static_cast<unsigned char>(c)));
      }
    }
  }
}

TEST_P(DecoderTest, RunsOfUnreadablePairsAcrossBlockBoundaries) {
  // A block that is unreadable from its first pair takes the value carried
  // from the block before; one that starts the text takes 0.
  std::mt19937 rng(3);
  const std::string key = RandomBytes(rng, 5);
  const std::string cipher = varnok::EncodeTextWithSeed(RandomBytes(rng, 130), key, 0x42);
  for (const std::size_t start : {0U, 1U, 15U, 16U, 31U, 32U, 33U, 63U, 64U}) {
    for (const std::size_t run : {1U, 2U, 16U, 17U, 32U, 40U}) {
      std::string broken = cipher;
      for (std::size_t i = start; i < start + run && i < 130; ++i)
        broken.replace(2 + 2 * i, 2, "zz");
      ExpectDecodesAsReference(
          broken, key, "unreadable from " + std::to_string(start) + ", " + std::to_string(run));
    }
  }
}

TEST_P(DecoderTest, RandomMalformedCipherText) {
  // Mostly digits with a sprinkling of anything, at lengths up to a few
  // blocks, so that fast and fallen-back blocks alternate.
  using namespace std::string_literals;
  const std::string alphabet = "0123456789ABCDEFabcdef0123456789ABCDEFabcdefGg \0"s;
  std::mt19937 rng(8);
  for (int i = 0; i < 3000; ++i) {
    const std::size_t length = 1 + rng() % 260;
    std::string cipher(length, '0');
    for (char& c : cipher) {
      c = rng() % 50 == 0 ? static_cast<char>(rng()) : alphabet[rng() % (alphabet.size() - 3)];
      if (rng() % 400 == 0) c = alphabet[alphabet.size() - 1 - rng() % 3];
    }
    cipher[0] = 'A';  // a readable seed pair
    if (length > 1) cipher[1] = '5';
    const std::string key = RandomBytes(rng, rng() % 41);
    ExpectDecodesAsReference(cipher, key, "case " + std::to_string(i));
  }
}

TEST_P(DecoderTest, EveryShortLengthWithAnUnreadableCharacterAnywhere) {
  // Below a block and just past one or two, where what the blocks leave is
  // read as one padded block: every length, each character broken in turn,
  // through each decoder, and a Decoder fed the whole text.
  using namespace std::string_literals;
  std::mt19937 rng(64);
  const std::string key = RandomBytes(rng, 11);
  varnok::Decoder decoder(key);
  std::string streamed(40, '\0');
  for (std::size_t n = 0; n <= 64; ++n) {
    const std::string cipher = varnok::EncodeTextWithSeed(RandomBytes(rng, n), key, 0x3C);
    std::vector<std::string> cases = {cipher};
    for (std::size_t at = 2; at < cipher.size(); ++at) {
      for (const char c : "g\0"s) {
        cases.push_back(cipher);
        cases.back()[at] = c;
      }
    }
    for (const std::string& text : cases) {
      const std::string context = "pairs " + std::to_string(n) + ", '" + text + "'";
      ExpectDecodesAsReference(text, key, context);
      if (GetParam().path) continue;  // the stream takes DecodeText's path
      decoder.Start();
      streamed.resize(varnok::Decoder::MaxUpdateSize(text.size()) +
                      varnok::Decoder::kMaxFinishSize);
      std::size_t size = decoder.Update(text, streamed);
      size += decoder.Finish(std::span(streamed).subspan(size));
      ASSERT_EQ(streamed.substr(0, size), varnok::DecodeText(text, key)) << context;
    }
  }
}

TEST_P(DecoderTest, ShortCipherTexts) {
  using namespace std::string_literals;
  for (const std::string& cipher :
       {"7"s, "7F"s, "7F1"s, "7Fz"s, "7F\0"s, "7F12"s, "7F1\0"s, "7F\0\x31"s, "7F123"s}) {
    for (const std::string_view key : {"", "k", "key"}) {
      ExpectDecodesAsReference(cipher, key, "'" + cipher + "'");
    }
  }
}

}  // namespace
