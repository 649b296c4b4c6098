#include "codepage.hpp"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "errors.hpp"
#include "escape.hpp"

namespace varnok::tool {
namespace {

const auto kClosed = reinterpret_cast<iconv_t>(-1);  // NOLINT: iconv's own failure value

std::string Position(std::size_t offset) { return "byte " + std::to_string(offset + 1); }

constexpr std::string_view kDigits = "0123456789ABCDEF";

std::string HexByte(unsigned char b) { return {'0', 'x', kDigits[b >> 4], kDigits[b & 15]}; }

// "U+00E9", "U+1F600": at least four digits, as Unicode writes them.
std::string CodePointName(long codePoint) {
  std::string digits;
  for (long v = codePoint; v > 0 || digits.size() < 4; v >>= 4) {
    digits.insert(digits.begin(), kDigits[static_cast<std::size_t>(v & 15)]);
  }
  return "U+" + digits;
}

enum class Failure { kNone, kInvalid, kIncomplete };

struct Outcome {
  Failure failure = Failure::kNone;
  std::size_t offset = 0;  // where in the input the failure starts
};

// Runs `cd` over `in` into `out` from its initial state, growing `out` as
// needed. Stops at the first sequence it cannot convert.
Outcome Convert(iconv_t cd, std::string_view in, std::string& out) {
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Most conversions here change the length by a small factor; growing
  // handles the rest.
  std::size_t room = in.size() + in.size() / 2 + 16;
  out.resize(room);
  std::size_t written = 0;
  char* inPtr = const_cast<char*>(in.data());  // NOLINT: iconv's signature, input is not written
  std::size_t inLeft = in.size();
  bool flushing = false;
  for (;;) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    // After the input, a call with no input writes any closing shift state.
    const std::size_t rc = flushing ? ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                    : ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) {
      if (flushing) break;
      flushing = true;
      continue;
    }
    const auto offset = static_cast<std::size_t>(inPtr - in.data());
    if (errno == E2BIG) {
      if (out.size() > out.max_size() / 2) throw std::bad_alloc();
      out.resize(2 * out.size());
      continue;
    }
    out.clear();
    if (errno == EINVAL) return {Failure::kIncomplete, offset};
    return {Failure::kInvalid, offset};
  }
  out.resize(written);
  return {};
}

std::string Upper(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), [](char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  });
  return out;
}

// Where `original` and its round trip `back` first differ, at a character
// boundary of `original`.
std::size_t FirstDifference(std::string_view original, std::string_view back) {
  std::size_t i = 0;
  while (i < original.size()) {
    const long codePoint = DecodeUtf8(original.substr(i));
    const std::size_t length = codePoint < 0x80      ? 1
                               : codePoint < 0x800   ? 2
                               : codePoint < 0x10000 ? 3
                                                     : 4;
    if (back.substr(i, length) != original.substr(i, length)) break;
    i += length;
  }
  return i;
}

}  // namespace

Iconv::Iconv() noexcept : cd_(kClosed) {}

Iconv::Iconv(const std::string& to, const std::string& from) noexcept
    : cd_(::iconv_open(to.c_str(), from.c_str())) {}

Iconv::Iconv(Iconv&& other) noexcept : cd_(std::exchange(other.cd_, kClosed)) {}

Iconv& Iconv::operator=(Iconv&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::iconv_close(cd_);
    cd_ = std::exchange(other.cd_, kClosed);
  }
  return *this;
}

Iconv::~Iconv() {
  if (IsOpen()) ::iconv_close(cd_);
}

bool Iconv::IsOpen() const noexcept { return cd_ != kClosed; }

CodePage::CodePage(std::string_view name) : name_(Escape(name)) {
  // A suffix such as //TRANSLIT or //IGNORE would let iconv replace or drop
  // characters, which must never happen silently.
  if (name.empty() || name.find('/') != std::string_view::npos) {
    throw UsageError("unknown code page '" + name_ + "'");
  }
  std::string iconvName = Upper(name);
  toCodePage_ = Iconv(iconvName, "UTF-8");
  if (!toCodePage_.IsOpen() && iconvName.starts_with("WINDOWS-")) {
    iconvName = "CP" + iconvName.substr(8);
    toCodePage_ = Iconv(iconvName, "UTF-8");
  }
  toUtf8_ = Iconv("UTF-8", iconvName);
  if (!toCodePage_.IsOpen() || !toUtf8_.IsOpen()) {
    throw UsageError("unknown code page '" + name_ +
                     "' (names as iconv -l lists them, e.g. cp1252, cp932)");
  }
}

std::string CodePage::FromUtf8(std::string_view utf8) {
  std::string out;
  Outcome outcome = Convert(toCodePage_.Get(), utf8, out);
  if (outcome.failure == Failure::kNone) {
    // iconv maps some characters to a near neighbour (cp932: U+00A5 to the
    // backslash's byte) or to nothing at all (the tag characters); only what
    // reads back as itself is exact.
    std::string back;
    if (Convert(toUtf8_.Get(), out, back).failure == Failure::kNone && back == utf8) return out;
    outcome = {Failure::kInvalid, FirstDifference(utf8, back)};
  }
  const std::string_view rest = utf8.substr(outcome.offset);
  const long codePoint = DecodeUtf8(rest);
  if (codePoint >= 0) {
    throw ItemError("character " + CodePointName(codePoint) + " at " + Position(outcome.offset) +
                    " has no " + name_ + " equivalent");
  }
  throw ItemError("text is not valid UTF-8 at " + Position(outcome.offset) + " (" +
                  HexByte(static_cast<unsigned char>(rest.empty() ? 0 : rest[0])) + ")");
}

std::string CodePage::ToUtf8(std::string_view bytes) {
  std::string out;
  const Outcome outcome = Convert(toUtf8_.Get(), bytes, out);
  if (outcome.failure == Failure::kNone) return out;
  const std::string_view rest = bytes.substr(outcome.offset);
  const std::string where = Position(outcome.offset) + " (" +
                            HexByte(static_cast<unsigned char>(rest.empty() ? 0 : rest[0])) + ")";
  if (outcome.failure == Failure::kIncomplete) {
    throw ItemError("decoded text ends in an incomplete " + name_ + " character at " + where);
  }
  throw ItemError("decoded text is not valid " + name_ + " at " + where);
}

long DecodeUtf8(std::string_view bytes) noexcept {
  if (bytes.empty()) return -1;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  long value = 0;
  long minimum = 0;
  if (lead < 0x80) return lead;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return -1;
  }
  if (bytes.size() < length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return -1;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return -1;
  return value;
}

}  // namespace varnok::tool
