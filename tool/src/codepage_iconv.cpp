// Code pages through iconv, made to read and write bytes as Windows does
// where glibc's tables and Windows' differ in ways a table can mend.
#include <iconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "codepage.hpp"
#include "codepage_common.hpp"
#include "errors.hpp"
#include "varnok/cipher.hpp"
#include "varnok/code_page_rule.hpp"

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

// Runs `cd` over `in`, from the state it is in, appending to `out`, and
// with `flush` ends in the initial state, writing out what it held back.
// Stops at the first sequence it cannot convert; `offset` is then where
// that starts, and otherwise all of `in`.
Outcome ConvertMore(iconv_t cd, std::string_view in, std::string& out, bool flush) {
  std::size_t written = out.size();
  out.resize(written + in.size() + in.size() / 2 + 16);
  char* inPtr = const_cast<char*>(in.data());  // NOLINT: iconv's signature, input is not written
  std::size_t inLeft = in.size();
  bool flushing = false;
  Outcome outcome;
  for (;;) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = flushing ? ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                    : ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) {
      if (flushing || !flush) break;
      flushing = true;
      continue;
    }
    if (errno == E2BIG) {
      if (out.size() > out.max_size() / 2) throw std::bad_alloc();
      out.resize(2 * out.size());
      continue;
    }
    outcome.failure = errno == EINVAL ? Failure::kIncomplete : Failure::kInvalid;
    break;
  }
  outcome.offset = static_cast<std::size_t>(inPtr - in.data());
  out.resize(written);
  return outcome;
}

// Runs `cd` over all of `in` into `out` from its initial state; `out` is
// empty when it fails.
Outcome Convert(iconv_t cd, std::string_view in, std::string& out) {
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.clear();
  const Outcome outcome = ConvertMore(cd, in, out, true);
  if (outcome.failure != Failure::kNone) out.clear();
  return outcome;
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

// What iconv makes of single bytes and pairs of a page, as the core's
// code-page rule asks.
class PageProbe final : public CodePageConverter {
 public:
  PageProbe(const Iconv& toPage, const Iconv& toUtf8) noexcept : toPage_(toPage), toUtf8_(toUtf8) {}

  PageDecoded Decode(std::string_view bytes) override {
    const Outcome outcome = Convert(toUtf8_.Get(), bytes, out_);
    if (outcome.failure == Failure::kIncomplete) return {PageRead::kIncomplete, 0};
    const long codePoint = DecodeUtf8(out_);
    if (outcome.failure != Failure::kNone || codePoint < 0 ||
        out_.size() != codepage::Utf8Length(codePoint)) {
      return {PageRead::kInvalid, 0};
    }
    return {PageRead::kOneCharacter, static_cast<char32_t>(codePoint)};
  }

  bool EncodesAsciiAsItself(char ascii) override {
    const std::string one(1, ascii);
    return Convert(toPage_.Get(), one, out_).failure == Failure::kNone && out_ == one;
  }

 private:
  const Iconv& toPage_;
  const Iconv& toUtf8_;
  std::string out_;
};

}  // namespace

class CodePage::Impl {
 public:
  Impl(std::string_view name, std::optional<unsigned> number, Iconv toPage, Iconv toUtf8)
      : name_(EscapeForMessage(name)), toPage_(std::move(toPage)), toUtf8_(std::move(toUtf8)) {
    Survey(name, number);
  }

  void StartFromUtf8() {
    ::iconv(toPage_.Get(), nullptr, nullptr, nullptr, nullptr);
    sent_.clear();
    back_.clear();
    sentBase_ = 0;
  }

  void FromUtf8Whole(std::string_view utf8, std::uint64_t base, std::string& out) {
    if (single_) {
      FromUtf8ByTable(utf8, base, out);
      return;
    }
    // The state goes on from piece to piece: a page may hold a character
    // back to see whether the next one combines with it.
    const std::size_t start = out.size();
    const Outcome outcome = ConvertMore(toPage_.Get(), utf8, out, false);
    sent_.append(utf8.substr(0, outcome.offset));
    ReadBack(std::string_view(out).substr(start), false);
    if (outcome.failure != Failure::kNone) ThrowFromUtf8Failure(utf8, outcome.offset, base, name_);
  }

  void FinishFromUtf8(std::uint64_t /*base*/, std::string& out) {
    if (single_) return;
    const std::size_t start = out.size();
    (void)ConvertMore(toPage_.Get(), {}, out, true);
    ReadBack(std::string_view(out).substr(start), true);
  }

  void StartToUtf8() { ::iconv(toUtf8_.Get(), nullptr, nullptr, nullptr, nullptr); }

  std::size_t ToUtf8Some(std::string_view bytes, std::uint64_t base, std::string& out) {
    if (single_) {
      ToUtf8ByTable(bytes, base, out);
      return bytes.size();
    }
    const Outcome outcome = ConvertMore(toUtf8_.Get(), bytes, out, false);
    if (outcome.failure == Failure::kInvalid) {
      ThrowToUtf8Failure(bytes, outcome.offset, false, base, name_);
    }
    return outcome.offset;  // an incomplete character waits for the rest
  }

  void FinishToUtf8(std::string_view rest, std::uint64_t base, std::string& out) {
    if (!rest.empty()) ThrowToUtf8Failure(rest, 0, true, base, name_);
    if (!single_) (void)ConvertMore(toUtf8_.Get(), {}, out, true);
  }

 private:
  // Refuses the page unless the core's rule finds it usable, then finds out
  // how to read it: a page whose bytes all stand alone is read through a
  // table built here, which keeps glibc from combining or holding back
  // characters; a page with lead bytes through iconv.
  void Survey(std::string_view name, std::optional<unsigned> number) {
    PageProbe probe(toPage_, toUtf8_);
    codepage::RequireUsablePage(name, probe);
    std::array<long, 256> table{};
    bool leads = false;
    for (int b = 0; b < 256; ++b) {
      const char one = static_cast<char>(b);
      const PageDecoded decoded = probe.Decode({&one, 1});
      leads = leads || decoded.read == PageRead::kIncomplete;
      table[static_cast<std::size_t>(b)] = decoded.read == PageRead::kOneCharacter
                                               ? static_cast<long>(decoded.codePoint)
                                               : kUndefined;
    }
    if (leads) return;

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

  // iconv maps some characters to a near neighbour (cp932: U+00A5 to the
  // backslash's byte) or to nothing at all (the tag characters); only what
  // reads back as itself is exact. `bytes`, the latest output, is read back
  // and matched against the text sent so far; what is matched is dropped,
  // so the two stay as short as the page holds characters back. At the
  // `end` of the text nothing may be left over.
  void ReadBack(std::string_view bytes, bool end) {
    ::iconv(toUtf8_.Get(), nullptr, nullptr, nullptr, nullptr);
    const bool readable = ConvertMore(toUtf8_.Get(), bytes, back_, true).failure == Failure::kNone;
    std::size_t i = std::string_view(back_).starts_with(sent_) ? sent_.size() : 0;
    while (i < sent_.size()) {
      const long codePoint = DecodeUtf8(std::string_view(sent_).substr(i));
      const std::size_t length = codePoint < 0 ? 1 : codepage::Utf8Length(codePoint);
      if (i + length > back_.size()) {
        // Not all read back yet; a difference in what is there is final.
        const std::size_t have = back_.size() - i;
        if (end || !readable || sent_.compare(i, have, back_, i, have) != 0) break;
        Matched(i);
        return;
      }
      if (sent_.compare(i, length, back_, i, length) != 0) break;
      i += length;
    }
    if (i == sent_.size() && (i == back_.size() || !end) && readable) {
      Matched(i);
      return;
    }
    ThrowFromUtf8Failure(sent_, i, sentBase_, name_);
  }

  void Matched(std::size_t n) {
    sent_.erase(0, n);
    back_.erase(0, n);
    sentBase_ += n;
  }

  void FromUtf8ByTable(std::string_view utf8, std::uint64_t base, std::string& out) const {
    out.reserve(out.size() + utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
      const long codePoint = DecodeUtf8(utf8.substr(i));
      const auto found = codePoint < 0 ? toByte_.end() : toByte_.find(codePoint);
      if (found == toByte_.end()) ThrowFromUtf8Failure(utf8, i, base, name_);
      out += found->second;
      i += codepage::Utf8Length(codePoint);
    }
  }

  void ToUtf8ByTable(std::string_view bytes, std::uint64_t base, std::string& out) const {
    out.reserve(out.size() + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const long codePoint = table_[static_cast<unsigned char>(bytes[i])];
      if (codePoint == kUndefined) ThrowToUtf8Failure(bytes, i, false, base, name_);
      codepage::AppendUtf8(out, codePoint);
    }
  }

  std::string name_;
  Iconv toPage_;
  Iconv toUtf8_;
  bool single_ = false;
  std::array<long, 256> table_{};
  std::map<long, char> toByte_;  // first byte for each character, as the table reads back
  // The round trip of a multi-byte page's text: what was sent from
  // sentBase_ on, and what its bytes read back as, both not yet matched.
  std::string sent_;
  std::string back_;
  std::uint64_t sentBase_ = 0;
};

CodePage::CodePage(std::string_view name) {
  const std::string escaped = EscapeForMessage(name);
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

namespace codepage {

void StartFromUtf8(CodePage::Impl& page) { page.StartFromUtf8(); }
void FromUtf8Whole(CodePage::Impl& page, std::string_view utf8, std::uint64_t base,
                   std::string& out) {
  page.FromUtf8Whole(utf8, base, out);
}
void FinishFromUtf8(CodePage::Impl& page, std::uint64_t base, std::string& out) {
  page.FinishFromUtf8(base, out);
}
void StartToUtf8(CodePage::Impl& page) { page.StartToUtf8(); }
std::size_t ToUtf8Some(CodePage::Impl& page, std::string_view bytes, std::uint64_t base,
                       std::string& out) {
  return page.ToUtf8Some(bytes, base, out);
}
void FinishToUtf8(CodePage::Impl& page, std::string_view rest, std::uint64_t base,
                  std::string& out) {
  page.FinishToUtf8(rest, base, out);
}

}  // namespace codepage

}  // namespace varnok::tool
