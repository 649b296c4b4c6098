// The known answers of tests/vectors/known_answers.txt for the C++ test
// programs, which carry the file compiled in (a program under Wine needs no
// path to it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnok::testing {

struct KnownAnswer {
  std::string name;
  bool encodes = false;  // encoding text with key and seed gives cipher
  bool decodes = false;  // decoding cipher with key gives text
  // '\0', or the letter of a vector of the empty key: it holds where the
  // fallback key starts with that letter, and for that letter as the key.
  char fallback = '\0';
  std::string key;
  std::string text;
  std::string cipher;
  std::uint8_t seed = 0;  // cipher's first pair, for an encode vector
};

// Every vector of the file, in its order. Throws std::runtime_error, naming
// the line, where the file does not follow its format.
[[nodiscard]] const std::vector<KnownAnswer>& AllKnownAnswers();

// The vectors that hold in this build: those of every build, and those of
// the empty key for the letter that varnok::FallbackKey() starts with.
[[nodiscard]] std::vector<KnownAnswer> KnownAnswers();

// The vector `name` that holds in this build. Throws std::out_of_range when
// there is none.
[[nodiscard]] const KnownAnswer& KnownAnswerNamed(std::string_view name);

}  // namespace varnok::testing
