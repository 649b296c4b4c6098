/*
 * Converts between bytes and hex text. Writing fills a caller's buffer in one loop; reading goes
 * through HexReader, which carries an unpaired digit and a running position between pieces, so
 * whole texts need just one Update and then Finish.
 */
#include "hex.hpp"

#include <new>
#include <string>
#include <string_view>

#include "errors.hpp"
#include "varnok/cipher.hpp"

namespace varnok::tool {

char* ToHexInto(std::string_view bytes, char* out) noexcept {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    *out++ = kHexDigits[b >> 4];
    *out++ = kHexDigits[b & 15];
  }
  return out;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  // Checked by division, since doubling a huge size could wrap round to a small one.
  if (bytes.size() > out.max_size() / 2) throw std::bad_alloc();
  out.resize(2 * bytes.size());
  (void)ToHexInto(bytes, out.data());
  return out;
}

std::size_t HexReader::Update(std::string_view piece, char* out) {
  char* const begin = out;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const int value = HexDigitValue(piece[i]);
    if (value < 0) {
      // position_ counts earlier pieces only: with 10 characters before this piece, i = 2 is
      // reported as byte 13.
      throw ItemError("'" + EscapeForMessage(piece.substr(i, 1)) + "' at byte " +
                      std::to_string(position_ + i + 1) + " is not a hex digit");
    }
    if (half_ < 0) {
      half_ = value;
    } else {
      *out++ = static_cast<char>(half_ * 16 + value);
      half_ = -1;
    }
  }
  position_ += piece.size();
  return static_cast<std::size_t>(out - begin);
}

void HexReader::Finish() const {
  // Update throws on a non-digit, so position_ is the digit count here.
  if (half_ >= 0) {
    throw ItemError("odd number of hex digits (" + std::to_string(position_) +
                    "); each byte takes two");
  }
}

std::string FromHex(std::string_view hex) {
  HexReader reader;
  std::string out(hex.size() / 2 + 1, '\0');
  out.resize(reader.Update(hex, out.data()));
  reader.Finish();
  return out;
}

}  // namespace varnok::tool
