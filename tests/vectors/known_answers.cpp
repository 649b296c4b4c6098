/*
 * Turns the compiled-in vector text into KnownAnswer records and picks out those that hold in the
 * running build. The text is parsed once, on the first call that needs it, and every lookup then
 * works on that one shared list. Parsing is strict: the first malformed line throws with its
 * number, so callers never see a partial list.
 */
#include "known_answers.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "varnok/cipher.hpp"

namespace varnok::testing {
namespace {

constexpr std::string_view kFile =
#include "known_answers_text.inc"
    ;

// `why`, with `field` quoted after it where one is given.
[[noreturn]] void Malformed(std::size_t line, std::string_view why, std::string_view field = {}) {
  std::ostringstream message;
  message << "tests/vectors/known_answers.txt:" << line << ": " << why;
  if (!field.empty()) message << " '" << field << "'";
  throw std::runtime_error(message.str());
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes pairs of uppercase hex digits, so "C3" gives 12 * 16 + 3 = 195. A lone "-" stands for no
// bytes, since a field split off at whitespace cannot itself be empty.
std::string Bytes(std::string_view field, std::size_t line) {
  if (field == "-") return {};
  if (field.size() % 2 != 0) Malformed(line, "odd number of hex digits in", field);
  std::string bytes;
  for (std::size_t i = 0; i < field.size(); i += 2) {
    const int high = HexDigit(field[i]);
    const int low = HexDigit(field[i + 1]);
    if (high < 0 || low < 0) Malformed(line, "not uppercase hex:", field);
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::vector<KnownAnswer> Parse(std::string_view file) {
  std::vector<KnownAnswer> answers;
  std::istringstream lines{std::string(file)};
  std::string text;
  for (std::size_t number = 1; std::getline(lines, text); ++number) {
    if (text.empty() || text.front() == '#') continue;
    std::istringstream fields(text);
    std::string name;
    std::string use;
    std::string fallback;
    std::string key;
    std::string bytes;
    std::string cipher;
    std::string extra;
    // The seventh read has to fail, so a trailing remark on a vector's line is an error, as is a
    // line of blanks.
    if (!(fields >> name >> use >> fallback >> key >> bytes >> cipher) || (fields >> extra)) {
      Malformed(number, "a vector has six fields");
    }
    KnownAnswer answer;
    answer.name = name;
    answer.encodes = use == "encode" || use == "both";
    answer.decodes = use == "decode" || use == "both";
    if (!answer.encodes && !answer.decodes) Malformed(number, "unknown use", use);
    if (fallback != "-") {
      if (fallback.size() != 1 || fallback[0] < 'a' || fallback[0] > 'z' || key != "-") {
        Malformed(number, "a fallback vector names one letter and has the empty key");
      }
      answer.fallback = fallback[0];
    }
    answer.key = Bytes(key, number);
    answer.text = Bytes(bytes, number);
    answer.cipher = cipher;
    if (answer.encodes) {
      // Only a lone "-" gets past Bytes without yielding one byte. A decode-only vector skips this
      // check and keeps seed 0.
      const std::string seed = Bytes(cipher.substr(0, 2), number);
      if (seed.size() != 1) Malformed(number, "an encode vector starts with its seed pair");
      answer.seed = static_cast<std::uint8_t>(seed[0]);
    }
    answers.push_back(std::move(answer));
  }
  return answers;
}

bool HoldsHere(const KnownAnswer& answer) {
  return answer.fallback == '\0' || answer.fallback == varnok::FallbackKey().front();
}

}  // namespace

const std::vector<KnownAnswer>& AllKnownAnswers() {
  // If Parse throws, the static stays uninitialized and the next call parses again.
  static const std::vector<KnownAnswer> answers = Parse(kFile);
  return answers;
}

std::vector<KnownAnswer> KnownAnswers() {
  std::vector<KnownAnswer> here;
  std::ranges::copy_if(AllKnownAnswers(), std::back_inserter(here), HoldsHere);
  return here;
}

const KnownAnswer& KnownAnswerNamed(std::string_view name) {
  const auto& all = AllKnownAnswers();
  // Searches the static list, not the copy KnownAnswers() makes, so the returned reference stays
  // valid. Among entries sharing a name, the first that holds here wins.
  const auto it = std::ranges::find_if(
      all, [&](const KnownAnswer& answer) { return answer.name == name && HoldsHere(answer); });
  if (it == all.end()) {
    throw std::out_of_range(std::string("no known answer for this build named ").append(name));
  }
  return *it;
}

}  // namespace varnok::testing
