// The C ABI over the C++ core: each function checks its pointers, calls the
// core, and turns whatever the core throws into a status.
#include "varnok/capi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // What remains: std::logic_error for a stream used before its start,
    // and std::invalid_argument for a buffer of the wrong size, which the
    // checks here rule out.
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
    case VARNOK_STATUS_MAX_ENUM:
      break;
  }
  return "unknown status";
}

varnok_status varnok_seed_pair_message(const varnok_seed_pair* pair, char* out,
                                       std::size_t capacity, std::size_t* length) {
  if (pair == nullptr || pair->length > sizeof pair->bytes || !Readable(out, capacity)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  const std::string_view bytes(pair->bytes, pair->length);
  const std::size_t size = varnok::SeedPairMessageInto(bytes, varnok::MessageForm::kEscaped, {});
  if (length != nullptr) *length = size;
  if (capacity <= size) return VARNOK_BUFFER_TOO_SMALL;
  (void)varnok::SeedPairMessageInto(bytes, varnok::MessageForm::kEscaped, {out, size});
  out[size] = '\0';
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

// The opaque handles of the C ABI.
struct varnok_encoder {
  explicit varnok_encoder(std::string_view key) : encoder(key) {}
  varnok::Encoder encoder;
};

struct varnok_decoder {
  explicit varnok_decoder(std::string_view key) : decoder(key) {}
  varnok::Decoder decoder;
};

namespace {

// Makes a handle for C, which owns it until it gives it back to Free.
template <typename Handle>
varnok_status New(const char* key, std::size_t key_length, Handle** handle) noexcept {
  if (handle == nullptr) return VARNOK_INVALID_ARGUMENT;
  *handle = nullptr;
  if (!Readable(key, key_length)) return VARNOK_INVALID_ARGUMENT;
  return Guard([&] {
    *handle = std::make_unique<Handle>(View(key, key_length)).release();
    return VARNOK_OK;
  });
}

template <typename Handle>
varnok_status Free(Handle* handle) noexcept {
  const std::unique_ptr<Handle> owned(handle);
  return VARNOK_OK;
}

}  // namespace

extern "C" {

varnok_status varnok_encoder_new(const char* key, std::size_t key_length,
                                 varnok_encoder** encoder) {
  return New(key, key_length, encoder);
}

varnok_status varnok_encoder_free(varnok_encoder* encoder) { return Free(encoder); }

varnok_status varnok_encoder_start(varnok_encoder* encoder, char* out, std::size_t capacity,
                                   std::size_t* out_length) {
  if (encoder == nullptr || !Readable(out, capacity) || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  *out_length = varnok::Encoder::kSeedPairSize;
  if (capacity < varnok::Encoder::kSeedPairSize) return VARNOK_BUFFER_TOO_SMALL;
  return Guard([&] {
    encoder->encoder.Start(std::span<char>(out, capacity));
    return VARNOK_OK;
  });
}

varnok_status varnok_encoder_update(varnok_encoder* encoder, const char* text,
                                    std::size_t text_length, char* out, std::size_t capacity,
                                    std::size_t* out_length) {
  if (encoder == nullptr || !Readable(text, text_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  if (text_length > SIZE_MAX / 2) return VARNOK_OUT_OF_MEMORY;
  *out_length = 2 * text_length;
  if (capacity < *out_length) return VARNOK_BUFFER_TOO_SMALL;
  return Guard([&] {
    encoder->encoder.Update(View(text, text_length),
                            capacity == 0 ? std::span<char>() : std::span<char>(out, capacity));
    return VARNOK_OK;
  });
}

varnok_status varnok_decoder_new(const char* key, std::size_t key_length,
                                 varnok_decoder** decoder) {
  return New(key, key_length, decoder);
}

varnok_status varnok_decoder_free(varnok_decoder* decoder) { return Free(decoder); }

varnok_status varnok_decoder_start(varnok_decoder* decoder) {
  if (decoder == nullptr) return VARNOK_INVALID_ARGUMENT;
  decoder->decoder.Start();
  return VARNOK_OK;
}

varnok_status varnok_decoder_update(varnok_decoder* decoder, const char* cipher,
                                    std::size_t cipher_length, char* out, std::size_t capacity,
                                    std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (decoder == nullptr || !Readable(cipher, cipher_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  const std::size_t most = varnok::Decoder::MaxUpdateSize(cipher_length);
  if (capacity < most) {
    *out_length = most;
    return VARNOK_BUFFER_TOO_SMALL;
  }
  *out_length = 0;
  return Guard(
      [&] {
        *out_length = decoder->decoder.Update(
            View(cipher, cipher_length),
            capacity == 0 ? std::span<char>() : std::span<char>(out, capacity));
        return VARNOK_OK;
      },
      seed_pair);
}

varnok_status varnok_decoder_finish(varnok_decoder* decoder, char* out, std::size_t capacity,
                                    std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (decoder == nullptr || !Readable(out, capacity) || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  if (capacity < varnok::Decoder::kMaxFinishSize) {
    *out_length = varnok::Decoder::kMaxFinishSize;
    return VARNOK_BUFFER_TOO_SMALL;
  }
  *out_length = 0;
  return Guard(
      [&] {
        *out_length = decoder->decoder.Finish(std::span<char>(out, capacity));
        return VARNOK_OK;
      },
      seed_pair);
}

}  // extern "C"
