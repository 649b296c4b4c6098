// The extensions' functions over the core that the C library lacks. Each
// catches everything the core may throw and turns it into a status.
#include "varnok_db.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <string_view>

#include "varnok/cipher.hpp"

namespace {

// Re-keys cipher texts and checks their form, giving each outcome as a status. Both calls test
// pointers and capacity first and enter the core's work inside a try block, so no exception
// crosses the C boundary. Readable refuses a null pointer that claims a length; View then makes an
// empty view of the null pointers that remain.
std::string_view View(const char* data, std::size_t length) noexcept {
  return length == 0 || data == nullptr ? std::string_view() : std::string_view(data, length);
}

bool Readable(const char* data, std::size_t length) noexcept {
  return data != nullptr || length == 0;
}

// A null `pair` means the caller does not want it. A longer pair is cut to the array's size, and
// `length` counts the bytes really stored.
void StorePair(std::string_view found, varnok_seed_pair* pair) noexcept {
  if (pair == nullptr) return;
  pair->length = std::min(found.size(), sizeof pair->bytes);
  std::copy_n(found.begin(), pair->length, pair->bytes);
}

}  // namespace

extern "C" {

varnok_status varnok_db_rekey_capacity(std::size_t cipher_length, std::size_t* capacity) {
  if (capacity == nullptr) return VARNOK_INVALID_ARGUMENT;
  const std::size_t update = varnok::Rekeyer::MaxUpdateSize(cipher_length);
  // Compared by subtraction because the sum itself could wrap round to a small capacity. Were
  // kMaxFinishSize 2, an update of SIZE_MAX - 1 would be refused here instead of giving 0.
  if (update > SIZE_MAX - varnok::Rekeyer::kMaxFinishSize) return VARNOK_OUT_OF_MEMORY;
  *capacity = update + varnok::Rekeyer::kMaxFinishSize;
  return VARNOK_OK;
}

varnok_status varnok_db_rekey(const char* cipher, std::size_t cipher_length, const char* key,
                              std::size_t key_length, const char* new_key,
                              std::size_t new_key_length, char* out, std::size_t capacity,
                              std::size_t* out_length, varnok_seed_pair* seed_pair) {
  if (!Readable(cipher, cipher_length) || !Readable(key, key_length) ||
      !Readable(new_key, new_key_length) || out == nullptr || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  std::size_t needed = 0;
  if (const varnok_status s = varnok_db_rekey_capacity(cipher_length, &needed); s != VARNOK_OK) {
    return s;
  }
  *out_length = needed;
  // By now *out_length holds the needed size, so a caller refused here can allocate that much and
  // try again. A failure further down leaves this bound in place, not a result's length.
  if (capacity < needed) return VARNOK_BUFFER_TOO_SMALL;
  try {
    // Built inside the try block, since taking the keys can itself run out of memory.
    varnok::Rekeyer rekeyer(View(key, key_length), View(new_key, new_key_length));
    rekeyer.Start();
    const std::span<char> whole(out, capacity);
    // Finish continues right behind what Update wrote, and the two counts together make the final
    // length.
    const std::size_t written = rekeyer.Update(View(cipher, cipher_length), whole);
    *out_length = written + rekeyer.Finish(whole.subspan(written));
    return VARNOK_OK;
  } catch (const varnok::EConvertError& e) {
    StorePair(e.SeedPair(), seed_pair);
    return VARNOK_UNREADABLE_SEED_PAIR;
  } catch (const std::bad_alloc&) {
    return VARNOK_OUT_OF_MEMORY;
  } catch (...) {
    return VARNOK_INVALID_ARGUMENT;
  }
}

varnok_status varnok_db_check(const char* cipher, std::size_t cipher_length, char* out,
                              std::size_t capacity, std::size_t* out_length) {
  if (!Readable(cipher, cipher_length) || out == nullptr || out_length == nullptr) {
    return VARNOK_INVALID_ARGUMENT;
  }
  if (capacity < VARNOK_DB_CHECK_SIZE) return VARNOK_BUFFER_TOO_SMALL;
  try {
    const varnok::CanonicalFindings found = varnok::CheckCanonical(View(cipher, cipher_length));
    // Stays 0 for a canonical text, so the terminator below makes `out` an empty string.
    std::size_t n = 0;
    if (!found.Canonical()) {
      n = varnok::DescribeFindingsInto(found, std::span<char>(out, varnok::kMaxFindingsTextSize));
    }
    // The terminator is not counted: "odd length; lowercase digits" gives n = 28, with the zero
    // byte in out[28].
    out[n] = '\0';
    *out_length = n;
    return VARNOK_OK;
  } catch (...) {
    return VARNOK_INVALID_ARGUMENT;
  }
}

}  // extern "C"
