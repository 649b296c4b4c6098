// The C library's code-page calls: the core's tables behind the C ABI.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "varnok/capi.h"
#include "varnok/code_pages.hpp"

struct varnok_code_page {
  explicit varnok_code_page(std::string_view name) : table(name) {}
  varnok::CodePageTable table;
};

namespace {

std::string_view View(const char* data, std::size_t length) noexcept {
  return length == 0 ? std::string_view() : std::string_view(data, length);
}

bool Readable(const char* data, std::size_t length) noexcept {
  return data != nullptr || length == 0;
}

varnok_status Terminated(std::string_view text, char* out, std::size_t capacity,
                         std::size_t* length) noexcept {
  if (length != nullptr) *length = text.size();
  if (capacity <= text.size()) return VARNOK_BUFFER_TOO_SMALL;
  *std::copy(text.begin(), text.end(), out) = '\0';
  return VARNOK_OK;
}

varnok::CodePageFailure FromC(varnok_code_page_failure failure) {
  switch (failure) {
    case VARNOK_CODE_PAGE_NOT_UTF8:
      return varnok::CodePageFailure::kNotUtf8;
    case VARNOK_CODE_PAGE_NO_EQUIVALENT:
      return varnok::CodePageFailure::kNoEquivalent;
    case VARNOK_CODE_PAGE_INVALID_BYTES:
      return varnok::CodePageFailure::kInvalidBytes;
    case VARNOK_CODE_PAGE_INCOMPLETE:
      break;
  }
  return varnok::CodePageFailure::kIncomplete;
}

varnok_code_page_failure ToC(varnok::CodePageFailure failure) {
  switch (failure) {
    case varnok::CodePageFailure::kNotUtf8:
      return VARNOK_CODE_PAGE_NOT_UTF8;
    case varnok::CodePageFailure::kNoEquivalent:
      return VARNOK_CODE_PAGE_NO_EQUIVALENT;
    case varnok::CodePageFailure::kInvalidBytes:
      return VARNOK_CODE_PAGE_INVALID_BYTES;
    case varnok::CodePageFailure::kIncomplete:
      break;
  }
  return VARNOK_CODE_PAGE_INCOMPLETE;
}

// Runs one conversion into a string, then hands it over as the C ABI asks.
template <typename Convert>
varnok_status Converted(Convert convert, char* out, std::size_t capacity, std::size_t* outLength,
                        varnok_code_page_error* error) noexcept {
  if (!Readable(out, capacity) || outLength == nullptr) return VARNOK_INVALID_ARGUMENT;
  try {
    std::string result;
    convert(result);
    *outLength = result.size();
    if (capacity < result.size()) return VARNOK_BUFFER_TOO_SMALL;
    std::copy(result.begin(), result.end(), out);
    return VARNOK_OK;
  } catch (const varnok::CodePageError& e) {
    if (error != nullptr) {
      const varnok::CodePageFault& fault = e.fault();
      error->failure = ToC(fault.failure);
      error->offset = static_cast<std::size_t>(fault.offset);  // within the input's size_t
      error->code_point = static_cast<std::uint32_t>(fault.codePoint);
      error->byte = fault.byte;
    }
    return VARNOK_NOT_CONVERTIBLE;
  } catch (const std::bad_alloc&) {
    return VARNOK_OUT_OF_MEMORY;
  } catch (...) {
    return VARNOK_INVALID_ARGUMENT;
  }
}

}  // namespace

extern "C" {

varnok_status varnok_code_page_open(const char* name, std::size_t name_length,
                                    varnok_code_page** page) {
  if (!Readable(name, name_length) || page == nullptr) return VARNOK_INVALID_ARGUMENT;
  try {
    *page = new varnok_code_page(View(name, name_length));  // NOLINT: owned by the caller
    return VARNOK_OK;
  } catch (const varnok::UnknownCodePage&) {
    return VARNOK_UNKNOWN_CODE_PAGE;
  } catch (const std::bad_alloc&) {
    return VARNOK_OUT_OF_MEMORY;
  } catch (...) {
    return VARNOK_INVALID_ARGUMENT;
  }
}

varnok_status varnok_code_page_free(varnok_code_page* page) {
  delete page;  // NOLINT: made by varnok_code_page_open
  return VARNOK_OK;
}

varnok_status varnok_code_page_number(const varnok_code_page* page, unsigned* number) {
  if (page == nullptr || number == nullptr) return VARNOK_INVALID_ARGUMENT;
  *number = page->table.number();
  return VARNOK_OK;
}

varnok_status varnok_code_page_name_message(const char* name, std::size_t name_length, char* out,
                                            std::size_t capacity, std::size_t* length) {
  if (!Readable(name, name_length) || !Readable(out, capacity)) return VARNOK_INVALID_ARGUMENT;
  try {
    try {
      (void)varnok::CodePageTable(View(name, name_length));
    } catch (const varnok::UnknownCodePage& e) {
      return Terminated(e.what(), out, capacity, length);
    }
    return Terminated({}, out, capacity, length);
  } catch (const std::bad_alloc&) {
    return VARNOK_OUT_OF_MEMORY;
  }
}

varnok_status varnok_code_page_encode(const varnok_code_page* page, const char* utf8,
                                      std::size_t utf8_length, char* out, std::size_t capacity,
                                      std::size_t* out_length, varnok_code_page_error* error) {
  if (page == nullptr || !Readable(utf8, utf8_length)) return VARNOK_INVALID_ARGUMENT;
  return Converted(
      [&](std::string& result) { page->table.AppendFromUtf8(View(utf8, utf8_length), result); },
      out, capacity, out_length, error);
}

varnok_status varnok_code_page_decode(const varnok_code_page* page, const char* bytes,
                                      std::size_t length, char* out, std::size_t capacity,
                                      std::size_t* out_length, varnok_code_page_error* error) {
  if (page == nullptr || !Readable(bytes, length)) return VARNOK_INVALID_ARGUMENT;
  return Converted(
      [&](std::string& result) { page->table.AppendToUtf8(View(bytes, length), result); }, out,
      capacity, out_length, error);
}

varnok_status varnok_code_page_error_message(const varnok_code_page* page,
                                             const varnok_code_page_error* error, char* out,
                                             std::size_t capacity, std::size_t* length) {
  if (page == nullptr || error == nullptr || !Readable(out, capacity)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  try {
    const varnok::CodePageFault fault{FromC(error->failure), error->offset,
                                      static_cast<char32_t>(error->code_point), error->byte};
    return Terminated(page->table.Message(fault), out, capacity, length);
  } catch (const std::bad_alloc&) {
    return VARNOK_OUT_OF_MEMORY;
  }
}

}  // extern "C"
