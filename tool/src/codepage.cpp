/*
 * Converts text by passing it to the core's encoder and decoder, which share one table per page.
 * Conversions in both directions go through Impl::Convert, where the core's conversion errors
 * become ItemError. The one-shot calls are just Start, Piece and Finish in that order on the same
 * coders, so using one in the middle of a piecewise text in the same direction restarts that
 * text's state. The UTF-8 helpers and DecodeUtf8 use no table and keep no state.
 */
#include "codepage.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "codepage_common.hpp"
#include "errors.hpp"
#include "varnok/code_pages.hpp"

namespace varnok::tool {

using varnok::CodePageError;
using varnok::CodePageTable;
using varnok::UnknownCodePage;

// One page's table, and the state of the text being converted each way.
class CodePage::Impl {
 public:
  explicit Impl(std::string_view name) : table_(Open(name)), encoder_(table_), decoder_(table_) {}

  template <typename Call>
  void Convert(Call call) {
    try {
      call(encoder_, decoder_);
    } catch (const CodePageError& e) {
      throw ItemError(e.what());
    }
  }

 private:
  // Static because it runs in the initializer list, before the object has any members. An unknown
  // page is the caller's mistake, hence UsageError rather than ItemError.
  static CodePageTable Open(std::string_view name) {
    try {
      return CodePageTable(name);
    } catch (const UnknownCodePage& e) {
      throw UsageError(e.what());
    }
  }

  // Must stay declared before the two coders: members are initialized in this order, and both are
  // built from the table.
  CodePageTable table_;
  CodePageTable::Encoder encoder_;
  CodePageTable::Decoder decoder_;
};

namespace codepage {

std::size_t Utf8Length(long codePoint) noexcept {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

void AppendUtf8(std::string& out, long codePoint) {
  const auto c = static_cast<unsigned long>(codePoint);
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace codepage

CodePage::CodePage(std::string_view name) : impl_(std::make_unique<Impl>(name)) {}
CodePage::CodePage(CodePage&& other) noexcept = default;
CodePage& CodePage::operator=(CodePage&& other) noexcept = default;
// Defaulted here, where Impl is complete, since unique_ptr needs that to delete it. A moved-from
// CodePage holds a null impl_ and must be assigned to before it converts again.
CodePage::~CodePage() = default;

std::string CodePage::FromUtf8(std::string_view utf8) {
  std::string out;
  StartFromUtf8();
  FromUtf8Piece(utf8, out);
  FinishFromUtf8(out);
  return out;
}

std::string CodePage::ToUtf8(std::string_view bytes) {
  std::string out;
  StartToUtf8();
  ToUtf8Piece(bytes, out);
  FinishToUtf8(out);
  return out;
}

void CodePage::StartFromUtf8() {
  impl_->Convert([](auto& encoder, auto& /*decoder*/) { encoder.Start(); });
}
void CodePage::FromUtf8Piece(std::string_view utf8, std::string& out) {
  impl_->Convert([&](auto& encoder, auto& /*decoder*/) { encoder.Piece(utf8, out); });
}
void CodePage::FinishFromUtf8(std::string& out) {
  impl_->Convert([&](auto& encoder, auto& /*decoder*/) { encoder.Finish(out); });
}
void CodePage::StartToUtf8() {
  impl_->Convert([](auto& /*encoder*/, auto& decoder) { decoder.Start(); });
}
void CodePage::ToUtf8Piece(std::string_view bytes, std::string& out) {
  impl_->Convert([&](auto& /*encoder*/, auto& decoder) { decoder.Piece(bytes, out); });
}
void CodePage::FinishToUtf8(std::string& out) {
  impl_->Convert([&](auto& /*encoder*/, auto& decoder) { decoder.Finish(out); });
}

long DecodeUtf8(std::string_view bytes, Surrogates surrogates) noexcept {
  if (bytes.empty()) return -1;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  long value = 0;
  long minimum = 0;
  if (lead < 0x80) return lead;
  // Leads C0 and C1 could only start overlong forms, so the range begins at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return -1;
  }
  // A sequence cut short gives -1 just as a malformed one does; bytes after a complete sequence
  // are ignored.
  if (bytes.size() < length) return -1;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return -1;
    value = (value << 6) | (b & 0x3F);
  }
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  // The lead alone does not rule out every bad value: E0 9F BF decodes to 7FF, below the minimum
  // 800, and F4 90 80 80 to 110000, past the last code point.
  if (value < minimum || value > 0x10FFFF || (surrogate && surrogates == Surrogates::kRefused)) {
    return -1;
  }
  return value;
}

}  // namespace varnok::tool
