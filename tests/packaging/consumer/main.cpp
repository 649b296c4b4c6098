// Encodes and decodes through an installed Varnok; exits 0 when the round
// trip, a known answer and a strict run of the installed item runner agree.
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include <varnok/cipher.hpp>
#include <varnok/code_page_rule.hpp>
#include <varnok/code_pages.hpp>
#include <varnok/item_runners.hpp>

int main() {
  const std::string cipher = varnok::EncodeText("installed", "key");
  const bool roundTrip = varnok::DecodeText(cipher, "key") == "installed";
  const bool knownAnswer = varnok::DecodeText("00100317", "") == "abc";
  varnok::DecodeRunner strict("", varnok::Strictness::kStrict);
  std::array<char, 8> text{};
  const varnok::StepResult result = strict.TryItem("00100317", text);
  const bool runner =
      result.Ok() && std::string_view(text.data(), result.written) == "abc" &&
      !varnok::CodePageRefusalReason(varnok::CodePageVerdict::kCharactersTooLong).empty();
  const bool codePage = varnok::CodePageTable("cp1252").ToUtf8("\x81") == "\xC2\x81";
  const bool ok = roundTrip && knownAnswer && runner && codePage;
  std::puts(ok ? "consumer: ok" : "consumer: FAILED");
  return ok ? 0 : 1;
}
