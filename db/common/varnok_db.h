/* What both database extensions need beside the C library's functions:
 * re-keying and the canonical check. Each is a C function over the core that returns a
 * varnok_status and lets no exception out, so nothing C++ meets PostgreSQL's error handling. */
#ifndef VARNOK_DB_H
#define VARNOK_DB_H

/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */
#include <stddef.h>

#include "varnok/capi.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The buffer varnok_db_rekey needs for a cipher text of `cipher_length`
 * characters: a few characters more than the result. VARNOK_OUT_OF_MEMORY
 * when it does not fit in size_t. */
varnok_status varnok_db_rekey_capacity(size_t cipher_length, size_t* capacity);

/* Decodes cipher[0..cipher_length) with `key` and encodes the text with
 * `new_key` under a fresh seed into `out` (at least
 * varnok_db_rekey_capacity bytes, else VARNOK_BUFFER_TOO_SMALL), storing
 * the new cipher text's length in *out_length. The text is never held
 * whole. VARNOK_UNREADABLE_SEED_PAIR as varnok_decode gives it, with the
 * pair in *seed_pair; VARNOK_OUT_OF_MEMORY for a key of 64 bytes or more
 * that cannot be copied. */
varnok_status varnok_db_rekey(const char* cipher, size_t cipher_length, const char* key,
                              size_t key_length, const char* new_key, size_t new_key_length,
                              char* out, size_t capacity, size_t* out_length,
                              varnok_seed_pair* seed_pair);

/* Longest text varnok_db_check writes, with its terminator. */
#define VARNOK_DB_CHECK_SIZE 257

/* Checks cipher[0..cipher_length) for the canonical form (no key needed).
 * Canonical: *out_length = 0 and `out` holds "". Otherwise the findings in
 * the tool's words, such as "odd length; lowercase digits", and a zero
 * byte. `capacity` must be at least VARNOK_DB_CHECK_SIZE. */
varnok_status varnok_db_check(const char* cipher, size_t cipher_length, char* out, size_t capacity,
                              size_t* out_length);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#endif /* VARNOK_DB_H */
