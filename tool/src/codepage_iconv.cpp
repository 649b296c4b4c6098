// Code pages through iconv, made to read and write bytes as Windows does
// where glibc's tables and Windows' differ in ways a table can mend.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codepage.hpp"
#include "codepage_common.hpp"
#include "errors.hpp"
#include "escape.hpp"

namespace varnok::tool {
namespace {

using codepage::ThrowFromUtf8Failure;
using codepage::ThrowToUtf8Failure;

const auto kClosed = reinterpret_cast<iconv_t>(-1);  // NOLINT: iconv's own failure value

// One iconv conversion descriptor, closed on destruction.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) noexcept
      : cd_(::iconv_open(to.c_str(), from.c_str())) {}
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  Iconv(Iconv&& other) noexcept : cd_(std::exchange(other.cd_, kClosed)) {}
  Iconv& operator=(Iconv&& other) noexcept {
    std::swap(cd_, other.cd_);
    return *this;
  }
  ~Iconv() {
    if (IsOpen()) ::iconv_close(cd_);
  }

  [[nodiscard]] bool IsOpen() const noexcept { return cd_ != kClosed; }
  [[nodiscard]] iconv_t Get() const noexcept { return cd_; }

 private:
  iconv_t cd_;
};

enum class Failure { kNone, kInvalid, kIncomplete };

struct Outcome {
  Failure failure = Failure::kNone;
  std::size_t offset = 0;  // where in the input the failure starts
};

// Runs `cd` over `in` into `out` from its initial state, growing `out` as
// needed, and flushes any state it holds at the end. Stops at the first
// sequence it cannot convert.
Outcome Convert(iconv_t cd, std::string_view in, std::string& out) {
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::size_t room = in.size() + in.size() / 2 + 16;
  out.resize(room);
  std::size_t written = 0;
  char* inPtr = const_cast<char*>(in.data());  // NOLINT: iconv's signature, input is not written
  std::size_t inLeft = in.size();
  bool flushing = false;
  for (;;) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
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

// The name iconv knows the page by: Windows numbers become CPNNN, or
// ISO-8859-N for 28591 and up.
std::string IconvName(std::string_view name, std::optional<unsigned> number) {
  if (!number || Upper(name).starts_with("ISO-")) return Upper(name);
  if (*number > 28590 && *number <= 28606) return "ISO-8859-" + std::to_string(*number - 28590);
  // Windows numbers whose pages iconv knows by other names, so that a number
  // means the same page, or is refused for the same reason, on both systems.
  struct Named {
    unsigned number;
    std::string_view name;
  };
  static constexpr std::array<Named, 12> kNamed = {{
      {1200, "UTF-16LE"},
      {1201, "UTF-16BE"},
      {12000, "UTF-32LE"},
      {12001, "UTF-32BE"},
      {20127, "US-ASCII"},
      {20866, "KOI8-R"},
      {21866, "KOI8-U"},
      {50220, "ISO-2022-JP"},
      {51949, "EUC-KR"},
      {54936, "GB18030"},
      {65000, "UTF-7"},
      {65001, "UTF-8"},
  }};
  for (const Named& named : kNamed) {
    if (named.number == *number) return std::string(named.name);
  }
  return "CP" + std::to_string(*number);
}

// Windows' ANSI code pages for Thai and the European scripts give each byte
// from 80 to 9F that they assign no character the C1 control of the same
// value; glibc refuses those bytes.
bool FillsC1Controls(std::optional<unsigned> number) {
  return number && (*number == 874 || (*number >= 1250 && *number <= 1258));
}

constexpr long kUndefined = -1;

}  // namespace

class CodePage::Impl {
 public:
  Impl(std::string_view name, std::optional<unsigned> number, Iconv toPage, Iconv toUtf8)
      : name_(Escape(name)), toPage_(std::move(toPage)), toUtf8_(std::move(toUtf8)) {
    Probe(number);
  }

  std::string FromUtf8(std::string_view utf8) {
    if (single_) return FromUtf8ByTable(utf8);
    std::string out;
    Outcome outcome = Convert(toPage_.Get(), utf8, out);
    if (outcome.failure == Failure::kNone) {
      // iconv maps some characters to a near neighbour (cp932: U+00A5 to
      // the backslash's byte) or to nothing at all (the tag characters);
      // only what reads back as itself is exact.
      std::string back;
      if (Convert(toUtf8_.Get(), out, back).failure == Failure::kNone && back == utf8) return out;
      outcome.offset = codepage::FirstDifference(utf8, back);
    }
    ThrowFromUtf8Failure(utf8, outcome.offset, name_);
  }

  std::string ToUtf8(std::string_view bytes) {
    if (single_) return ToUtf8ByTable(bytes);
    std::string out;
    const Outcome outcome = Convert(toUtf8_.Get(), bytes, out);
    if (outcome.failure == Failure::kNone) return out;
    ThrowToUtf8Failure(bytes, outcome.offset, outcome.failure == Failure::kIncomplete, name_);
  }

 private:
  // Finds out what kind of page this is: ASCII must be ASCII both ways;
  // a page whose bytes all stand alone is read through a table built here,
  // which keeps glibc from combining or holding back characters; a page
  // with lead bytes must complete every character within two bytes.
  void Probe(std::optional<unsigned> number) {
    std::array<long, 256> table{};
    std::string leads;
    std::string out;
    for (int b = 0; b < 256; ++b) {
      const std::string one(1, static_cast<char>(b));
      const Outcome outcome = Convert(toUtf8_.Get(), one, out);
      const long codePoint = DecodeUtf8(out);
      const bool single = outcome.failure == Failure::kNone && codePoint >= 0 &&
                          out.size() == codepage::Utf8Length(codePoint);
      if (b < 0x80) {
        std::string back;
        if (!single || codePoint != b ||
            Convert(toPage_.Get(), one, back).failure != Failure::kNone || back != one) {
          codepage::ThrowUnusablePage(name_, codepage::kNotAscii);
        }
      }
      if (outcome.failure == Failure::kIncomplete) leads += one;
      table[static_cast<std::size_t>(b)] = single ? codePoint : kUndefined;
    }
    for (const char lead : leads) {
      for (int trail = 0; trail < 256; ++trail) {
        const std::string two = {lead, static_cast<char>(trail)};
        if (Convert(toUtf8_.Get(), two, out).failure == Failure::kIncomplete) {
          codepage::ThrowUnusablePage(name_, codepage::kTooLong);
        }
      }
    }
    if (!leads.empty()) return;

    if (FillsC1Controls(number)) {
      for (long b = 0x80; b < 0xA0; ++b) {
        auto& entry = table[static_cast<std::size_t>(b)];
        if (entry == kUndefined) entry = b;
      }
    }
    single_ = true;
    toByte_.clear();
    for (std::size_t b = 0; b < table.size(); ++b) {
      if (table[b] != kUndefined) toByte_.emplace(table[b], static_cast<char>(b));
    }
    table_ = table;
  }

  [[nodiscard]] std::string FromUtf8ByTable(std::string_view utf8) const {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
      const long codePoint = DecodeUtf8(utf8.substr(i));
      const auto found = codePoint < 0 ? toByte_.end() : toByte_.find(codePoint);
      if (found == toByte_.end()) ThrowFromUtf8Failure(utf8, i, name_);
      out += found->second;
      i += codepage::Utf8Length(codePoint);
    }
    return out;
  }

  [[nodiscard]] std::string ToUtf8ByTable(std::string_view bytes) const {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const long codePoint = table_[static_cast<unsigned char>(bytes[i])];
      if (codePoint == kUndefined) ThrowToUtf8Failure(bytes, i, false, name_);
      codepage::AppendUtf8(out, codePoint);
    }
    return out;
  }

  std::string name_;
  Iconv toPage_;
  Iconv toUtf8_;
  bool single_ = false;
  std::array<long, 256> table_{};
  std::map<long, char> toByte_;  // first byte for each character, as the table reads back
};

CodePage::CodePage(std::string_view name) {
  const std::string escaped = Escape(name);
  // A suffix such as //TRANSLIT or //IGNORE would let iconv replace or drop
  // characters, which must never happen silently.
  if (name.empty() || name.find('/') != std::string_view::npos) {
    codepage::ThrowUnknownPage(escaped);
  }
  const std::optional<unsigned> number = codepage::WindowsNumber(name);
  std::string iconvName = Upper(name);
  Iconv toPage(iconvName, "UTF-8");
  if (!toPage.IsOpen() && number) {
    iconvName = IconvName(name, number);
    toPage = Iconv(iconvName, "UTF-8");
  }
  Iconv toUtf8("UTF-8", iconvName);
  if (!toPage.IsOpen() || !toUtf8.IsOpen()) codepage::ThrowUnknownPage(escaped);
  impl_ = std::make_unique<Impl>(name, number, std::move(toPage), std::move(toUtf8));
}

CodePage::CodePage(CodePage&& other) noexcept = default;
CodePage& CodePage::operator=(CodePage&& other) noexcept = default;
CodePage::~CodePage() = default;

std::string CodePage::FromUtf8(std::string_view utf8) { return impl_->FromUtf8(utf8); }

std::string CodePage::ToUtf8(std::string_view bytes) { return impl_->ToUtf8(bytes); }

}  // namespace varnok::tool
