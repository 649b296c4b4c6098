// Encodes and decodes through an installed Varnok; exits 0 when the round
// trip and a known answer agree.
#include <cstdio>
#include <string>

#include <varnok/cipher.hpp>

int main() {
  const std::string cipher = varnok::EncodeText("installed", "key");
  const bool roundTrip = varnok::DecodeText(cipher, "key") == "installed";
  const bool knownAnswer = varnok::DecodeText("00100317", "") == "abc";
  std::puts(roundTrip && knownAnswer ? "consumer: ok" : "consumer: FAILED");
  return roundTrip && knownAnswer ? 0 : 1;
}
