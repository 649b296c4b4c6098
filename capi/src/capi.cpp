// The C ABI over the C++ core: each function checks its pointers, calls the
// core, and turns whatever the core throws into a status.
#include "varnok/capi.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <span>
#include <string_view>

#include "varnok/cipher.hpp"

namespace {

// A (pointer, length) pair from C, checked: NULL is fine only when empty.
bool Readable(const char* data, std::size_t length) noexcept {
  return data != nullptr || length == 0;
}

std::string_view View(const char* data, std::size_t length) noexcept {
  return length == 0 ? std::string_view() : std::string_view(data, length);
}

// Runs `body` and maps the core's exceptions to statuses, so that nothing
// unwinds into C. `pair` receives the seed pair of an EConvertError.
template <typename Body>
varnok_status Guard(Body body, varnok_seed_pair* pair = nullptr) noexcept {
  try {
    return body();
  } catch (const varnok::EConvertError& e) {
    if (pair != nullptr) {
      const std::string_view found = e.SeedPair();
      pair->length = std::min(found.size(), sizeof pair->bytes);
      std::copy_n(found.begin(), pair->length, pair->bytes);
    }
    return VARNOK_UNREADABLE_SEED_PAIR;
  } catch (const std::bad_alloc&) {
    return VARNOK_OUT_OF_MEMORY;
  } catch (...) {
    // The core's remaining exception is std::invalid_argument for a buffer
    // of the wrong size, which the checks here rule out.
    return VARNOK_INVALID_ARGUMENT;
  }
}

}  // namespace

extern "C" {

unsigned varnok_version_number(void) { return VARNOK_VERSION_NUMBER; }

const char* varnok_version_string(void) { return VARNOK_VERSION_STRING; }

const char* varnok_status_message(varnok_status status) {
  switch (status) {
    case VARNOK_OK:
      return "ok";
    case VARNOK_UNREADABLE_SEED_PAIR:
      return "the seed pair is not a valid integer value";
    case VARNOK_OUT_OF_MEMORY:
      return "Out of memory";
    case VARNOK_BUFFER_TOO_SMALL:
      return "buffer too small";
    case VARNOK_INVALID_ARGUMENT:
      return "invalid argument";
  }
  return "unknown status";
}

varnok_status varnok_seed_pair_message(const varnok_seed_pair* pair, char* out,
                                       std::size_t capacity, std::size_t* length) {
  if (pair == nullptr || pair->length > sizeof pair->bytes || !Readable(out, capacity)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  using varnok::EConvertError;
  const std::size_t size = EConvertError::kHead.size() + pair->length + EConvertError::kTail.size();
  if (length != nullptr) *length = size;
  if (capacity <= size) return VARNOK_BUFFER_TOO_SMALL;
  char* end = std::copy(EConvertError::kHead.begin(), EConvertError::kHead.end(), out);
  end = std::copy_n(pair->bytes, pair->length, end);
  end = std::copy(EConvertError::kTail.begin(), EConvertError::kTail.end(), end);
  *end = '\0';
  return VARNOK_OK;
}

const char* varnok_fallback_key(void) {
  // FallbackKey() views a string literal, which is terminated.
  return varnok::FallbackKey().data();
}

varnok_status varnok_encoded_length(std::size_t text_length, std::size_t* length) {
  if (length == nullptr) return VARNOK_INVALID_ARGUMENT;
  return Guard([&] {
    *length = varnok::EncodedLength(text_length);
    return VARNOK_OK;
  });
}

varnok_status varnok_decoded_length(std::size_t cipher_length, std::size_t* length) {
  if (length == nullptr) return VARNOK_INVALID_ARGUMENT;
  *length = varnok::DecodedLength(cipher_length);
  return VARNOK_OK;
}

varnok_status varnok_encode(const char* text, std::size_t text_length, const char* key,
                            std::size_t key_length, char* out, std::size_t capacity,
                            std::size_t* out_length) {
  if (!Readable(text, text_length) || !Readable(key, key_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  return Guard([&] {
    const std::size_t needed = varnok::EncodedLength(text_length);
    *out_length = needed;
    if (capacity < needed) return VARNOK_BUFFER_TOO_SMALL;
    varnok::EncodeTextInto(View(text, text_length), View(key, key_length),
                           std::span<char>(out, needed));
    return VARNOK_OK;
  });
}

varnok_status varnok_decode(const char* cipher, std::size_t cipher_length, const char* key,
                            std::size_t key_length, char* out, std::size_t capacity,
                            std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (!Readable(cipher, cipher_length) || !Readable(key, key_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  return Guard(
      [&] {
        const std::size_t needed = varnok::DecodedLength(cipher_length);
        *out_length = needed;
        if (capacity < needed) return VARNOK_BUFFER_TOO_SMALL;
        // An empty span may come from a NULL buffer.
        varnok::DecodeTextInto(View(cipher, cipher_length), View(key, key_length),
                               needed == 0 ? std::span<char>() : std::span<char>(out, needed));
        return VARNOK_OK;
      },
      seed_pair);
}

}  // extern "C"
