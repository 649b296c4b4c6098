// The C ABI over the C++ core: each function checks its pointers, calls the
// core, and turns whatever the core throws into a status.
#include "varnok/capi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "varnok/cipher.hpp"
#include "varnok/code_page_rule.hpp"
#include "varnok/item_runners.hpp"

namespace {

// A (pointer, length) pair from C, checked: NULL is fine only when empty.
bool Readable(const char* data, std::size_t length) noexcept {
  // Serves output buffers too, with the capacity as `length`: a caller may pass NULL and 0 to ask
  // for a size.
  return data != nullptr || length == 0;
}

// Call it after Readable. A zero length gives a default view whatever the pointer, so a NULL from
// C never reaches the core paired with a length.
std::string_view View(const char* data, std::size_t length) noexcept {
  return length == 0 ? std::string_view() : std::string_view(data, length);
}

// Runs `body` and maps the core's exceptions to statuses, so that nothing
// unwinds into C. `pair` receives the seed pair of an EConvertError.
template <typename Body>
varnok_status Guard(Body body, varnok_seed_pair* pair = nullptr) noexcept {
  // The function is noexcept, so an exception that got past these handlers would end the process
  // through std::terminate.
  try {
    return body();
  } catch (const varnok::EConvertError& e) {
    // The pair is copied out because the exception is gone once the handler returns. It is cut to
    // the size of the C array and gets no terminator, so readers must go by `length`.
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
    case VARNOK_NOT_CANONICAL:
      return "cipher text is not canonical";
    case VARNOK_UNKNOWN_CODE_PAGE:
      return "unknown code page";
    case VARNOK_NOT_CONVERTIBLE:
      return "the text does not convert in the code page";
    case VARNOK_STATUS_MAX_ENUM:
      break;
  }
  return "unknown status";
}

// Works in two passes: the first call, with an empty output, measures the message, and the second
// writes it. `*length` excludes the terminator and is set even when the buffer is too small, so
// NULL with capacity 0 asks for the size.
varnok_status varnok_seed_pair_message(const varnok_seed_pair* pair, char* out,
                                       std::size_t capacity, std::size_t* length) {
  // The pair comes from the caller, so its length is checked against the array before a view is
  // built over it.
  if (pair == nullptr || pair->length > sizeof pair->bytes || !Readable(out, capacity)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  const std::string_view bytes(pair->bytes, pair->length);
  const std::size_t size = varnok::SeedPairMessageInto(bytes, varnok::MessageForm::kEscaped, {});
  if (length != nullptr) *length = size;
  // Equality fails as well, because the terminator needs one more character.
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
  if (text_length > (VARNOK_MAX_LENGTH - 2) / 2) return VARNOK_OUT_OF_MEMORY;
  *length = 2 + 2 * text_length;
  return VARNOK_OK;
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
  std::size_t needed = 0;
  if (const varnok_status status = varnok_encoded_length(text_length, &needed);
      status != VARNOK_OK) {
    return status;
  }
  *out_length = needed;
  if (capacity < needed) return VARNOK_BUFFER_TOO_SMALL;
  varnok::EncodeTextIntoNoThrow(View(text, text_length), View(key, key_length),
                                std::span<char>(out, needed));
  return VARNOK_OK;
}

}  // extern "C"

// The opaque handles of the C ABI.
struct varnok_encoder {
  explicit varnok_encoder(std::string_view key) : runner(key) {}
  varnok::EncodeRunner runner;
};

// Strictness is fixed when the handle is made; the start, update and finish calls take no such
// argument.
struct varnok_decoder {
  varnok_decoder(std::string_view key, varnok::Strictness strictness) : runner(key, strictness) {}
  varnok::DecodeRunner runner;
};

// Holds both keys' runner, so one handle turns cipher text under the old key into cipher text
// under the new one.
struct varnok_rekeyer {
  varnok_rekeyer(std::string_view oldKey, std::string_view newKey, varnok::Strictness strictness)
      : runner(oldKey, newKey, strictness) {}
  varnok::RekeyRunner runner;
};

// Takes no key: checking looks at the form of the cipher text alone.
struct varnok_checker {
  varnok::CheckRunner runner;
};

namespace {

using varnok::StepResult;
using varnok::StepStatus;
using varnok::Strictness;

// Copies the core's findings into the C struct, turning each bool into 1 or 0. `canonical` and
// `odd_length` are computed by the core's methods at this moment, not stored there.
varnok_findings ToC(const varnok::CanonicalFindings& found) noexcept {
  varnok_findings out{};
  out.length = found.length;
  out.canonical = found.Canonical() ? 1 : 0;
  out.unreadable_seed = found.unreadableSeed ? 1 : 0;
  out.odd_length = found.OddLength() ? 1 : 0;
  out.lowercase = found.lowercase ? 1 : 0;
  out.not_hex_pairs = found.notHexPairs;
  out.first_not_hex_pair_at = found.firstNotHexPairAt;
  out.zero_bytes = found.zeroBytes;
  out.first_zero_byte_at = found.firstZeroByteAt;
  return out;
}

// The findings a C caller holds; `canonical` and `odd_length` follow from
// the rest, as they do in the core.
varnok::CanonicalFindings FromC(const varnok_findings& found) noexcept {
  // Any nonzero flag counts as true. A caller who edits `canonical` or `odd_length` by hand
  // changes nothing, since neither is read.
  varnok::CanonicalFindings out;
  out.length = found.length;
  out.unreadableSeed = found.unreadable_seed != 0;
  out.lowercase = found.lowercase != 0;
  out.notHexPairs = found.not_hex_pairs;
  out.firstNotHexPairAt = found.first_not_hex_pair_at;
  out.zeroBytes = found.zero_bytes;
  out.firstZeroByteAt = found.first_zero_byte_at;
  return out;
}

// Copies what the runner found into the caller's struct, so the pair stays readable after the
// handle is freed. NULL means the caller does not want it.
void StorePair(std::string_view found, varnok_seed_pair* pair) noexcept {
  if (pair == nullptr) return;
  // The core may report fewer characters than the array holds, when the input ended early;
  // `length` tells how many bytes count.
  pair->length = std::min(found.size(), sizeof pair->bytes);
  std::copy_n(found.begin(), pair->length, pair->bytes);
}

// A runner's step as a status; its seed pair and findings go to the caller
// where asked for.
template <typename Runner>
varnok_status Report(const Runner& runner, StepResult result, std::size_t* out_length,
                     varnok_seed_pair* pair, varnok_findings* findings) noexcept {
  switch (result.status) {
    case StepStatus::kOk:
      *out_length = result.written;
      return VARNOK_OK;
    case StepStatus::kUnreadableSeedPair:
      StorePair(runner.SeedPair(), pair);
      return VARNOK_UNREADABLE_SEED_PAIR;
    case StepStatus::kNotCanonical:
      if (findings != nullptr) *findings = ToC(runner.Findings());
      return VARNOK_NOT_CANONICAL;
    case StepStatus::kBufferTooSmall:
      return VARNOK_BUFFER_TOO_SMALL;
    case StepStatus::kLineBreak:  // no C runner is made with a text rule
    case StepStatus::kNotStarted:
      break;
  }
  return VARNOK_INVALID_ARGUMENT;
}

// `out` as a span; an empty one may come from a NULL buffer.
std::span<char> Out(char* out, std::size_t capacity) noexcept {
  return capacity == 0 ? std::span<char>() : std::span<char>(out, capacity);
}

// Makes a handle for C, which owns it until it gives it back to Free.
template <typename Handle, typename... Args>
varnok_status Make(Handle** handle, Args... args) noexcept {
  *handle = nullptr;
  // The handle is assigned only after construction succeeds. If the allocation or the constructor
  // throws, the unique_ptr machinery releases the memory, the caller's handle stays NULL and Guard
  // returns the status.
  return Guard([&] {
    *handle = std::make_unique<Handle>(args...).release();
    return VARNOK_OK;
  });
}

// Clears the handle before checking the key, so a caller who ignores the status of a bad key holds
// NULL and not a stray pointer.
template <typename Handle>
varnok_status New(const char* key, std::size_t key_length, Handle** handle) noexcept {
  if (handle == nullptr) return VARNOK_INVALID_ARGUMENT;
  *handle = nullptr;
  if (!Readable(key, key_length)) return VARNOK_INVALID_ARGUMENT;
  return Make(handle, View(key, key_length));
}

// Destroys the handle as `owned` leaves scope. NULL is accepted and does nothing. The pointer must
// come from Make for the same type and be freed once, as this ends in a plain delete.
template <typename Handle>
varnok_status Free(Handle* handle) noexcept {
  const std::unique_ptr<Handle> owned(handle);
  return VARNOK_OK;
}

// Like New, with the strictness passed on to the runner's constructor.
varnok_status NewDecoder(const char* key, std::size_t key_length, Strictness strictness,
                         varnok_decoder** decoder) noexcept {
  if (decoder == nullptr) return VARNOK_INVALID_ARGUMENT;
  *decoder = nullptr;
  if (!Readable(key, key_length)) return VARNOK_INVALID_ARGUMENT;
  return Make(decoder, View(key, key_length), strictness);
}

// Both keys are checked before either is viewed; as in New, the handle is NULL after a failure.
varnok_status NewRekeyer(const char* old_key, std::size_t old_key_length, const char* new_key,
                         std::size_t new_key_length, Strictness strictness,
                         varnok_rekeyer** rekeyer) noexcept {
  if (rekeyer == nullptr) return VARNOK_INVALID_ARGUMENT;
  *rekeyer = nullptr;
  if (!Readable(old_key, old_key_length) || !Readable(new_key, new_key_length)) {
    return VARNOK_INVALID_ARGUMENT;
  }
  return Make(rekeyer, View(old_key, old_key_length), View(new_key, new_key_length), strictness);
}

// A whole decode, lenient or strict, through a runner made for it.
varnok_status DecodeWhole(const char* cipher, std::size_t cipher_length, const char* key,
                          std::size_t key_length, Strictness strictness, char* out,
                          std::size_t capacity, std::size_t* out_length, varnok_seed_pair* pair,
                          varnok_findings* findings) noexcept {
  // `pair` and `findings` are not checked, because NULL is allowed for both and means the caller
  // does not want them.
  if (!Readable(cipher, cipher_length) || !Readable(key, key_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  // Stored before the capacity test so that a refused call still tells the size to bring.
  const std::size_t needed = varnok::DecodedLength(cipher_length);
  *out_length = needed;
  if (capacity < needed) return VARNOK_BUFFER_TOO_SMALL;
  return Guard(
      [&] {
        if (strictness == Strictness::kLenient) {
          // The whole-text decoder, which needs no decoder object.
          varnok::DecodeTextInto(View(cipher, cipher_length), View(key, key_length),
                                 Out(out, needed));
          return VARNOK_OK;
        }
        // The strict path needs the runner, which reports trouble as a StepResult and keeps the
        // findings. Report then replaces `*out_length` with the bytes written, while the lenient
        // path above leaves it at `needed`.
        varnok::DecodeRunner runner(View(key, key_length), strictness);
        const StepResult result = runner.TryItem(View(cipher, cipher_length), Out(out, needed));
        return Report(runner, result, out_length, pair, findings);
      },
      pair);
}

// Re-encrypts a whole cipher text through a runner made for the call. Lenient and strict share
// this one path, unlike DecodeWhole.
varnok_status RekeyWhole(const char* cipher, std::size_t cipher_length, const char* old_key,
                         std::size_t old_key_length, const char* new_key,
                         std::size_t new_key_length, Strictness strictness, char* out,
                         std::size_t capacity, std::size_t* out_length, varnok_seed_pair* pair,
                         varnok_findings* findings) noexcept {
  if (!Readable(cipher, cipher_length) || !Readable(old_key, old_key_length) ||
      !Readable(new_key, new_key_length) || !Readable(out, capacity) || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  const std::size_t needed = varnok::RekeyedLength(cipher_length);
  *out_length = needed;
  if (capacity < needed) return VARNOK_BUFFER_TOO_SMALL;
  // Guard gets no `pair` here: the runner returns an unreadable seed as a status, and Report
  // copies the pair from it.
  return Guard([&] {
    varnok::RekeyRunner runner(View(old_key, old_key_length), View(new_key, new_key_length),
                               strictness);
    const StepResult result = runner.TryItem(View(cipher, cipher_length), Out(out, needed));
    return Report(runner, result, out_length, pair, findings);
  });
}

// Writes `text` and a terminator into out[0..capacity), as the message
// functions do.
varnok_status Terminated(std::string_view text, char* out, std::size_t capacity,
                         std::size_t* length) noexcept {
  // The length excludes the terminator and is given even on failure. A text of 10 characters needs
  // a capacity of 11; with 10 the call fails and `*length` is 10.
  if (length != nullptr) *length = text.size();
  // Also covers a NULL `out`: its capacity is 0, which is never above the text's size, so the copy
  // is not reached.
  if (capacity <= text.size()) return VARNOK_BUFFER_TOO_SMALL;
  *std::copy(text.begin(), text.end(), out) = '\0';
  return VARNOK_OK;
}

}  // namespace

extern "C" {

varnok_status varnok_encoder_new(const char* key, std::size_t key_length,
                                 varnok_encoder** encoder) {
  return New(key, key_length, encoder);
}

varnok_status varnok_encoder_free(varnok_encoder* encoder) { return Free(encoder); }

// Begins a cipher text and writes its opening characters; it must succeed before
// varnok_encoder_update. `*out_length` is set to the fixed start size first, so it is right after
// success and after VARNOK_BUFFER_TOO_SMALL alike.
varnok_status varnok_encoder_start(varnok_encoder* encoder, char* out, std::size_t capacity,
                                   std::size_t* out_length) {
  if (encoder == nullptr || !Readable(out, capacity) || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  *out_length = varnok::EncodeRunner::kStartSize;
  // The capacity is tested by the runner itself here, not by this function.
  const StepResult result = encoder->runner.TryStart(Out(out, capacity));
  return result.status == StepStatus::kOk ? VARNOK_OK : VARNOK_BUFFER_TOO_SMALL;
}

// Encodes the next piece of text. There is no finish call for an encoder: the output is complete
// after whichever update is last.
varnok_status varnok_encoder_update(varnok_encoder* encoder, const char* text,
                                    std::size_t text_length, char* out, std::size_t capacity,
                                    std::size_t* out_length) {
  if (encoder == nullptr || !Readable(text, text_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  // Bounds the length before UpdateSize is asked, so that a size of two characters per byte still
  // fits in std::size_t.
  if (text_length > SIZE_MAX / 2) return VARNOK_OUT_OF_MEMORY;
  *out_length = varnok::EncodeRunner::UpdateSize(text_length);
  // Returns before the runner sees the text, so the same piece can be passed again with a larger
  // buffer.
  if (capacity < *out_length) return VARNOK_BUFFER_TOO_SMALL;
  const StepResult result = encoder->runner.TryUpdate(View(text, text_length), Out(out, capacity));
  // On this path `*out_length` holds the size computed above although nothing was written; callers
  // must look at the status first.
  if (result.status == StepStatus::kNotStarted) return VARNOK_INVALID_ARGUMENT;
  return result.status == StepStatus::kOk ? VARNOK_OK : VARNOK_BUFFER_TOO_SMALL;
}

varnok_status varnok_decoder_new(const char* key, std::size_t key_length,
                                 varnok_decoder** decoder) {
  return NewDecoder(key, key_length, Strictness::kLenient, decoder);
}

varnok_status varnok_decoder_new_strict(const char* key, std::size_t key_length,
                                        varnok_decoder** decoder) {
  return NewDecoder(key, key_length, Strictness::kStrict, decoder);
}

varnok_status varnok_decoder_free(varnok_decoder* decoder) { return Free(decoder); }

// Call it before the first update. It takes no buffer because starting a decoder produces no
// output.
varnok_status varnok_decoder_start(varnok_decoder* decoder) {
  if (decoder == nullptr) return VARNOK_INVALID_ARGUMENT;
  decoder->runner.Start();
  return VARNOK_OK;
}

// Decodes the next piece of cipher text, which may be cut anywhere; how much comes out depends on
// what the runner has held back. Order of calls: start, any number of updates, finish.
varnok_status varnok_decoder_update(varnok_decoder* decoder, const char* cipher,
                                    std::size_t cipher_length, char* out, std::size_t capacity,
                                    std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (decoder == nullptr || !Readable(cipher, cipher_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  // The most this piece could yield, not the exact amount. The caller must have room for it even
  // when fewer bytes come out.
  const std::size_t most = varnok::DecodeRunner::MaxUpdateSize(cipher_length);
  // Refused before the runner takes the piece, so its state is unchanged and the call can be
  // repeated. `*out_length` is then the capacity to bring, not a count of bytes written.
  if (capacity < most) {
    *out_length = most;
    return VARNOK_BUFFER_TOO_SMALL;
  }
  *out_length = 0;
  const StepResult result =
      decoder->runner.TryUpdate(View(cipher, cipher_length), Out(out, capacity));
  return Report(decoder->runner, result, out_length, seed_pair, nullptr);
}

// Ends the stream and writes what was still pending. Errors that depend on the end of the input,
// such as a strict decoder's findings, can surface here, so its status matters as much as that of
// the updates.
varnok_status varnok_decoder_finish(varnok_decoder* decoder, char* out, std::size_t capacity,
                                    std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (decoder == nullptr || !Readable(out, capacity) || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  // A fixed limit, required even when nothing turns out to be pending.
  if (capacity < varnok::DecodeRunner::kMaxFinishSize) {
    *out_length = varnok::DecodeRunner::kMaxFinishSize;
    return VARNOK_BUFFER_TOO_SMALL;
  }
  *out_length = 0;
  const StepResult result = decoder->runner.TryFinish(Out(out, capacity));
  return Report(decoder->runner, result, out_length, seed_pair, nullptr);
}

// Where the streaming calls leave the details of VARNOK_NOT_CANONICAL, since their own signatures
// carry no findings.
varnok_status varnok_decoder_findings(const varnok_decoder* decoder, varnok_findings* findings) {
  if (decoder == nullptr || findings == nullptr) return VARNOK_INVALID_ARGUMENT;
  *findings = ToC(decoder->runner.Findings());
  return VARNOK_OK;
}

// Cipher text that is not canonical still returns VARNOK_OK; the answer is in
// `findings->canonical`.
varnok_status varnok_check(const char* cipher, std::size_t cipher_length,
                           varnok_findings* findings) {
  if (!Readable(cipher, cipher_length) || findings == nullptr) return VARNOK_INVALID_ARGUMENT;
  *findings = ToC(varnok::CheckCanonical(View(cipher, cipher_length)));
  return VARNOK_OK;
}

// Describes findings in words. They are passed by value through FromC, so they can come from any
// call that fills the struct.
varnok_status varnok_findings_text(const varnok_findings* findings, char* out, std::size_t capacity,
                                   std::size_t* length) {
  if (findings == nullptr || !Readable(out, capacity)) return VARNOK_INVALID_ARGUMENT;
  // Large enough for the longest text the core can give, so the description is built on the stack
  // without allocating; only the copy to the caller can run out of room.
  std::array<char, varnok::kMaxFindingsTextSize> text{};
  const std::size_t size = varnok::DescribeFindingsInto(FromC(*findings), text);
  return Terminated({text.data(), size}, out, capacity, length);
}

// Same path as varnok_findings_text, but with the core's error message and its own maximum size.
varnok_status varnok_not_canonical_message(const varnok_findings* findings, char* out,
                                           std::size_t capacity, std::size_t* length) {
  if (findings == nullptr || !Readable(out, capacity)) return VARNOK_INVALID_ARGUMENT;
  std::array<char, varnok::kMaxNotCanonicalMessageSize> text{};
  const std::size_t size = varnok::NotCanonicalMessageInto(FromC(*findings), text);
  return Terminated({text.data(), size}, out, capacity, length);
}

// Has no findings parameter, as a lenient decode does not refuse a text for not being canonical.
varnok_status varnok_decode(const char* cipher, std::size_t cipher_length, const char* key,
                            std::size_t key_length, char* out, std::size_t capacity,
                            std::size_t* out_length, varnok_seed_pair* seed_pair) {
  return DecodeWhole(cipher, cipher_length, key, key_length, Strictness::kLenient, out, capacity,
                     out_length, seed_pair, nullptr);
}

// Two failures carry details: an unreadable seed fills `seed_pair`, a text that is not canonical
// fills `findings`. The one that does not apply is left untouched.
varnok_status varnok_decode_strict(const char* cipher, std::size_t cipher_length, const char* key,
                                   std::size_t key_length, char* out, std::size_t capacity,
                                   std::size_t* out_length, varnok_seed_pair* seed_pair,
                                   varnok_findings* findings) {
  return DecodeWhole(cipher, cipher_length, key, key_length, Strictness::kStrict, out, capacity,
                     out_length, seed_pair, findings);
}

varnok_status varnok_rekeyed_length(std::size_t cipher_length, std::size_t* length) {
  if (length == nullptr) return VARNOK_INVALID_ARGUMENT;
  *length = varnok::RekeyedLength(cipher_length);
  return *length > VARNOK_MAX_LENGTH ? VARNOK_OUT_OF_MEMORY : VARNOK_OK;
}

// The buffer needs varnok_rekeyed_length characters; on VARNOK_BUFFER_TOO_SMALL that size is in
// `*out_length`.
varnok_status varnok_rekey(const char* cipher, std::size_t cipher_length, const char* old_key,
                           std::size_t old_key_length, const char* new_key,
                           std::size_t new_key_length, char* out, std::size_t capacity,
                           std::size_t* out_length, varnok_seed_pair* seed_pair) {
  return RekeyWhole(cipher, cipher_length, old_key, old_key_length, new_key, new_key_length,
                    Strictness::kLenient, out, capacity, out_length, seed_pair, nullptr);
}

varnok_status varnok_rekey_strict(const char* cipher, std::size_t cipher_length,
                                  const char* old_key, std::size_t old_key_length,
                                  const char* new_key, std::size_t new_key_length, char* out,
                                  std::size_t capacity, std::size_t* out_length,
                                  varnok_seed_pair* seed_pair, varnok_findings* findings) {
  return RekeyWhole(cipher, cipher_length, old_key, old_key_length, new_key, new_key_length,
                    Strictness::kStrict, out, capacity, out_length, seed_pair, findings);
}

varnok_status varnok_rekeyer_new(const char* old_key, std::size_t old_key_length,
                                 const char* new_key, std::size_t new_key_length,
                                 varnok_rekeyer** rekeyer) {
  return NewRekeyer(old_key, old_key_length, new_key, new_key_length, Strictness::kLenient,
                    rekeyer);
}

varnok_status varnok_rekeyer_new_strict(const char* old_key, std::size_t old_key_length,
                                        const char* new_key, std::size_t new_key_length,
                                        varnok_rekeyer** rekeyer) {
  return NewRekeyer(old_key, old_key_length, new_key, new_key_length, Strictness::kStrict, rekeyer);
}

varnok_status varnok_rekeyer_free(varnok_rekeyer* rekeyer) { return Free(rekeyer); }

// Must come before the first update; an update without it returns VARNOK_INVALID_ARGUMENT.
varnok_status varnok_rekeyer_start(varnok_rekeyer* rekeyer) {
  if (rekeyer == nullptr) return VARNOK_INVALID_ARGUMENT;
  rekeyer->runner.Start();
  return VARNOK_OK;
}

// Follows varnok_decoder_update step for step: room for the worst case is demanded before the
// runner takes the piece, then `*out_length` is the count actually written, or 0 after an error
// from the runner.
varnok_status varnok_rekeyer_update(varnok_rekeyer* rekeyer, const char* cipher,
                                    std::size_t cipher_length, char* out, std::size_t capacity,
                                    std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (rekeyer == nullptr || !Readable(cipher, cipher_length) || !Readable(out, capacity) ||
      out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  const std::size_t most = varnok::RekeyRunner::MaxUpdateSize(cipher_length);
  if (capacity < most) {
    *out_length = most;
    return VARNOK_BUFFER_TOO_SMALL;
  }
  *out_length = 0;
  const StepResult result =
      rekeyer->runner.TryUpdate(View(cipher, cipher_length), Out(out, capacity));
  return Report(rekeyer->runner, result, out_length, seed_pair, nullptr);
}

// Writes the remaining cipher text; without it the rekeyed output may lack its end. The capacity
// must reach kMaxFinishSize whatever is pending.
varnok_status varnok_rekeyer_finish(varnok_rekeyer* rekeyer, char* out, std::size_t capacity,
                                    std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (rekeyer == nullptr || !Readable(out, capacity) || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  if (capacity < varnok::RekeyRunner::kMaxFinishSize) {
    *out_length = varnok::RekeyRunner::kMaxFinishSize;
    return VARNOK_BUFFER_TOO_SMALL;
  }
  *out_length = 0;
  const StepResult result = rekeyer->runner.TryFinish(Out(out, capacity));
  return Report(rekeyer->runner, result, out_length, seed_pair, nullptr);
}

varnok_status varnok_rekeyer_findings(const varnok_rekeyer* rekeyer, varnok_findings* findings) {
  if (rekeyer == nullptr || findings == nullptr) return VARNOK_INVALID_ARGUMENT;
  *findings = ToC(rekeyer->runner.Findings());
  return VARNOK_OK;
}

// No key to check, so Make does everything, including setting the handle to NULL first.
varnok_status varnok_checker_new(varnok_checker** checker) {
  if (checker == nullptr) return VARNOK_INVALID_ARGUMENT;
  return Make(checker);
}

varnok_status varnok_checker_free(varnok_checker* checker) { return Free(checker); }

varnok_status varnok_checker_start(varnok_checker* checker) {
  if (checker == nullptr) return VARNOK_INVALID_ARGUMENT;
  checker->runner.Start();
  return VARNOK_OK;
}

// Only records what it sees; problems in the text are not reported until varnok_checker_finish.
varnok_status varnok_checker_update(varnok_checker* checker, const char* cipher,
                                    std::size_t cipher_length) {
  if (checker == nullptr || !Readable(cipher, cipher_length)) return VARNOK_INVALID_ARGUMENT;
  checker->runner.Update(View(cipher, cipher_length));
  return VARNOK_OK;
}

// Closes the check and gives the findings for all pieces since the start. As with varnok_check,
// VARNOK_OK says nothing about whether the text was canonical.
varnok_status varnok_checker_finish(varnok_checker* checker, varnok_findings* findings) {
  if (checker == nullptr || findings == nullptr) return VARNOK_INVALID_ARGUMENT;
  *findings = ToC(checker->runner.Finish());
  return VARNOK_OK;
}

}  // extern "C"

namespace {

// A C converter as the core's rule asks for one.
class CConverter final : public varnok::CodePageConverter {
 public:
  explicit CConverter(const varnok_code_page_converter& page) noexcept : page_(page) {}

  // Hands the bytes and the caller's context to the C callback and translates its answer. The code
  // point is passed on for a complete character alone; otherwise whatever the callback stored is
  // dropped.
  varnok::PageDecoded Decode(std::string_view bytes) override {
    std::uint32_t codePoint = 0;
    const varnok_page_read read =
        page_.decode(page_.context, bytes.data(), bytes.size(), &codePoint);
    switch (read) {
      case VARNOK_PAGE_ONE_CHARACTER:
        return {varnok::PageRead::kOneCharacter, codePoint};
      case VARNOK_PAGE_INCOMPLETE:
        return {varnok::PageRead::kIncomplete, 0};
      // Shares the default result below with any value the callback returns outside the enum.
      case VARNOK_PAGE_INVALID:
        break;
    }
    return {};
  }
  bool EncodesAsciiAsItself(char ascii) override {
    return page_.encodes_ascii_as_itself(page_.context, ascii) != 0;
  }
  std::size_t LongestCharacter() override { return page_.longest_character; }

 private:
  // A reference, not a copy: the caller's struct must outlive the converter, which holds here
  // because the converter lives within one call of varnok_judge_code_page.
  const varnok_code_page_converter& page_;
};

}  // namespace

extern "C" {

// Lets the core's rule question a code page through the caller's two callbacks. A refused page is
// still VARNOK_OK; the decision and its reason are in `*verdict`.
varnok_status varnok_judge_code_page(const varnok_code_page_converter* page,
                                     varnok_code_page_verdict* verdict) {
  // Both callbacks are required, since CConverter calls them without a test. `context` may be
  // NULL: it is merely handed back to them.
  if (page == nullptr || page->decode == nullptr || page->encodes_ascii_as_itself == nullptr ||
      verdict == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  CConverter converter(*page);
  switch (varnok::JudgeCodePage(converter)) {  // C callbacks cannot throw
    case varnok::CodePageVerdict::kUsable:
      *verdict = VARNOK_CODE_PAGE_USABLE;
      break;
    case varnok::CodePageVerdict::kAsciiNotSingleBytes:
      *verdict = VARNOK_CODE_PAGE_ASCII_NOT_SINGLE_BYTES;
      break;
    case varnok::CodePageVerdict::kCharactersTooLong:
      *verdict = VARNOK_CODE_PAGE_CHARACTERS_TOO_LONG;
      break;
  }
  return VARNOK_OK;
}

// Words the reason a code page was refused, naming the page. It takes the verdict from
// varnok_judge_code_page.
varnok_status varnok_code_page_refusal(const char* name, std::size_t name_length,
                                       varnok_code_page_verdict verdict, char* out,
                                       std::size_t capacity, std::size_t* length) {
  if (!Readable(name, name_length) || !Readable(out, capacity)) return VARNOK_INVALID_ARGUMENT;
  varnok::CodePageVerdict why{};
  if (verdict == VARNOK_CODE_PAGE_ASCII_NOT_SINGLE_BYTES) {
    why = varnok::CodePageVerdict::kAsciiNotSingleBytes;
  } else if (verdict == VARNOK_CODE_PAGE_CHARACTERS_TOO_LONG) {
    why = varnok::CodePageVerdict::kCharactersTooLong;
  } else {
    // VARNOK_CODE_PAGE_USABLE ends here too, as there is no refusal to word for it.
    return VARNOK_INVALID_ARGUMENT;
  }
  // The message is a std::string, so building it can throw std::bad_alloc; Guard turns that into
  // VARNOK_OUT_OF_MEMORY. Terminated copies it out before the string is destroyed.
  return Guard([&] {
    const std::string message = varnok::CodePageRefusal(View(name, name_length), why);
    return Terminated(message, out, capacity, length);
  });
}

}  // extern "C"
