#include "hex.hpp"

#include <new>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "escape.hpp"

namespace varnok::tool {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";

int DigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string ToHex(std::string_view bytes) {
  std::string out;
  if (bytes.size() > out.max_size() / 2) throw std::bad_alloc();
  out.resize(2 * bytes.size());
  std::size_t i = 0;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out[i++] = kDigits[b >> 4];
    out[i++] = kDigits[b & 15];
  }
  return out;
}

std::string FromHex(std::string_view hex) {
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (DigitValue(hex[i]) < 0) {
      throw ItemError("'" + Escape(hex.substr(i, 1)) + "' at byte " + std::to_string(i + 1) +
                      " is not a hex digit");
    }
  }
  if (hex.size() % 2 != 0) {
    throw ItemError("odd number of hex digits (" + std::to_string(hex.size()) +
                    "); each byte takes two");
  }
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char>(DigitValue(hex[2 * i]) * 16 + DigitValue(hex[2 * i + 1]));
  }
  return out;
}

}  // namespace varnok::tool
