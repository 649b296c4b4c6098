/* What the database modules' messages share with the other front ends. */
#ifndef VARNOK_DB_MESSAGES_H
#define VARNOK_DB_MESSAGES_H

/* A C header, also read by C++. */
#include <stddef.h> /* NOLINT(modernize-deprecated-headers) */

#ifdef __cplusplus
extern "C" {
#endif

/* bytes[0..length) as the core shows input in a message: a backslash as
 * two, bytes 0x20 to 0x7E as they are, every other byte as \xHH with
 * uppercase digits. Writes it into out[0..capacity) when it fits (4 bytes
 * per input byte always do), with no terminator, and returns its length;
 * leaves `out` as it was when it does not fit. Never fails. */
size_t varnok_db_escape(const char* bytes, size_t length, char* out, size_t capacity);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
