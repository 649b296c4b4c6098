/* libvarnok: the Varnok cipher behind a C ABI, for C and for the languages
 * that call C (Go, Rust, Node, .NET, ...).
 *
 * Cipher text is a string of uppercase hexadecimal digit pairs: a random seed
 * pair first, then one pair per text byte. Texts and keys are bytes with
 * their lengths (zero bytes allowed, no terminator needed); an empty key means
 * the library's fallback key. The cipher obfuscates; it does not protect.
 *
 * Every function returns a varnok_status and never throws, aborts or keeps a
 * pointer past the call. A pointer whose length is 0 may be NULL; any other
 * NULL is VARNOK_INVALID_ARGUMENT. Results go into buffers of the caller's:
 * ask for the length first, or pass a buffer at least that large. All
 * functions may be called from any number of threads at once, on distinct
 * streams.
 *
 * The ABI changes only with the SONAME (libvarnok.so.VARNOK_ABI_VERSION). */
#ifndef VARNOK_CAPI_H
#define VARNOK_CAPI_H

/* A C header, also read by C++: C's typedefs and headers stay. */
/* NOLINTBEGIN(modernize-use-using, modernize-deprecated-headers) */

#include <stddef.h>
#include <stdint.h>

#if defined(VARNOK_CAPI_BUILD) && defined(__GNUC__)
#define VARNOK_API __attribute__((visibility("default")))
#else
#define VARNOK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* -------------------------------------------------------------------------
 * Version
 * ---------------------------------------------------------------------- */

#define VARNOK_VERSION_MAJOR 1
#define VARNOK_VERSION_MINOR 0
#define VARNOK_VERSION_PATCH 0
#define VARNOK_VERSION_STRING "1.0.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH, as varnok_version_number() gives. */
#define VARNOK_VERSION_NUMBER \
  (VARNOK_VERSION_MAJOR * 10000 + VARNOK_VERSION_MINOR * 100 + VARNOK_VERSION_PATCH)
/* Part of the SONAME; raised only when the ABI breaks. */
#define VARNOK_ABI_VERSION 1

/* The version of the library loaded at run time, which may be newer than the
 * header compiled against. */
VARNOK_API unsigned varnok_version_number(void);
VARNOK_API const char* varnok_version_string(void);

/* -------------------------------------------------------------------------
 * Status codes
 * ---------------------------------------------------------------------- */

typedef enum varnok_status {
  VARNOK_OK = 0,
  /* The cipher text's first two characters are not a hexadecimal number
   * (this includes an empty cipher text). */
  VARNOK_UNREADABLE_SEED_PAIR = 1,
  /* Memory could not be had, or a length would not fit in size_t. */
  VARNOK_OUT_OF_MEMORY = 2,
  /* The output buffer is smaller than the result; nothing was written to it,
   * and the length it needs was stored. */
  VARNOK_BUFFER_TOO_SMALL = 3,
  /* A NULL pointer with a nonzero length, or a NULL where a result goes;
   * also a stream used before its *_start. */
  VARNOK_INVALID_ARGUMENT = 4,
  /* A strict decode or rekey met cipher text that is not canonical (see
   * varnok_findings); the findings say why. */
  VARNOK_NOT_CANONICAL = 5,
  /* varnok_code_page_open: the library carries no page of that name, or the
   * code-page rule refuses it; varnok_code_page_name_message says which. */
  VARNOK_UNKNOWN_CODE_PAGE = 6,
  /* A code-page conversion met what the page cannot carry; the
   * varnok_code_page_error says where. */
  VARNOK_NOT_CONVERTIBLE = 7,
  /* Not a status: makes the type hold any int value a caller may pass. */
  VARNOK_STATUS_MAX_ENUM = 0x7FFFFFFF
} varnok_status;

/* A fixed English text for `status`, such as "buffer too small"; never NULL,
 * also for values not listed above. Static storage. */
VARNOK_API const char* varnok_status_message(varnok_status status);

/* The seed pair of a cipher text that could not be read: its first 0 to 2
 * bytes, as found (any byte values). */
typedef struct varnok_seed_pair {
  char bytes[2];
  size_t length;
} varnok_seed_pair;

/* Longest message varnok_seed_pair_message writes, with its terminator. */
#define VARNOK_SEED_PAIR_MESSAGE_SIZE 41

/* The message the other Varnok interfaces show for `pair`, for example
 * "'$ZZ' is not a valid integer value": "'$", the pair's bytes escaped,
 * then "' is not a valid integer value". Escaped: a backslash is written as
 * two, bytes 0x20 to 0x7E as they are, every other byte as \xHH with
 * uppercase digits, so the message is printable ASCII with no zero byte in
 * it ("'$\x1B[' is not a valid integer value"); the raw pair is in `pair`.
 * Writes it and a zero byte into `out` (at least
 * VARNOK_SEED_PAIR_MESSAGE_SIZE bytes is always enough) and its length
 * without the terminator into *length, if length is not NULL.
 * VARNOK_BUFFER_TOO_SMALL when `capacity` cannot hold it with the zero. */
VARNOK_API varnok_status varnok_seed_pair_message(const varnok_seed_pair* pair, char* out,
                                                  size_t capacity, size_t* length);

/* The key used in place of an empty key: 9 lowercase ASCII letters with a
 * zero byte after them, fixed when the library was built. */
VARNOK_API const char* varnok_fallback_key(void);

/* -------------------------------------------------------------------------
 * Whole texts
 * ---------------------------------------------------------------------- */

/* The longest result the library gives: one item's, and a whole batch's
 * output alike. PTRDIFF_MAX, the largest object C can index. A length
 * function, or a call, whose result would be longer gives
 * VARNOK_OUT_OF_MEMORY. */
#define VARNOK_MAX_LENGTH ((size_t)PTRDIFF_MAX)

/* *length = 2 + 2 * text_length, the length of the cipher text.
 * VARNOK_OUT_OF_MEMORY when that is above VARNOK_MAX_LENGTH. */
VARNOK_API varnok_status varnok_encoded_length(size_t text_length, size_t* length);

/* *length = the length of the text a cipher text of `cipher_length`
 * characters decodes to when its seed pair is readable: 0 for up to 2
 * characters, 1 for 3, else (cipher_length - 2) / 2. */
VARNOK_API varnok_status varnok_decoded_length(size_t cipher_length, size_t* length);

/* Encodes text[0..text_length) with key[0..key_length) under a fresh seed
 * into `out` (not terminated; each byte one of 0-9 and A-F), and stores
 * the cipher text's length in *out_length. VARNOK_BUFFER_TOO_SMALL when
 * `capacity` is below that length (*out_length says how much is needed). */
VARNOK_API varnok_status varnok_encode(const char* text, size_t text_length, const char* key,
                                       size_t key_length, char* out, size_t capacity,
                                       size_t* out_length);

/* Decodes cipher[0..cipher_length) with the key it was encoded with into
 * `out`, and stores the text's length in *out_length. Reading is lenient:
 * either case, a value pair that is not hexadecimal repeats the previous
 * value, an odd last character is ignored. A text byte 0 comes back as 255.
 * VARNOK_UNREADABLE_SEED_PAIR when the seed pair is not hexadecimal: the
 * pair is then stored in *seed_pair when that is not NULL, and `out` is
 * untouched. VARNOK_BUFFER_TOO_SMALL as for varnok_encode. */
VARNOK_API varnok_status varnok_decode(const char* cipher, size_t cipher_length, const char* key,
                                       size_t key_length, char* out, size_t capacity,
                                       size_t* out_length, varnok_seed_pair* seed_pair);

/* -------------------------------------------------------------------------
 * Streaming: one text or cipher text in pieces
 *
 * An encoder or decoder is made once per key (the key is copied) and used
 * for any number of texts, each begun with *_start. The output of the
 * pieces, in order, is exactly what varnok_encode or varnok_decode gives for
 * the whole input, however it is cut. One object serves one thread at a
 * time. A call before the first *_start is VARNOK_INVALID_ARGUMENT.
 * ---------------------------------------------------------------------- */

typedef struct varnok_encoder varnok_encoder;
typedef struct varnok_decoder varnok_decoder;

/* Makes an encoder for key[0..key_length) and stores it in *encoder.
 * VARNOK_OUT_OF_MEMORY leaves *encoder NULL. Free it with varnok_encoder_free. */
VARNOK_API varnok_status varnok_encoder_new(const char* key, size_t key_length,
                                            varnok_encoder** encoder);
/* Frees an encoder; NULL is allowed. Always VARNOK_OK. */
VARNOK_API varnok_status varnok_encoder_free(varnok_encoder* encoder);

/* Begins a new cipher text under a fresh seed: writes its seed pair, 2
 * characters, into `out`, and 2 into *out_length. */
VARNOK_API varnok_status varnok_encoder_start(varnok_encoder* encoder, char* out, size_t capacity,
                                              size_t* out_length);

/* Encodes the next piece of text: writes 2 * text_length characters into
 * `out`, and that count into *out_length. VARNOK_BUFFER_TOO_SMALL (nothing
 * written, the encoder as it was) when `capacity` is below it. */
VARNOK_API varnok_status varnok_encoder_update(varnok_encoder* encoder, const char* text,
                                               size_t text_length, char* out, size_t capacity,
                                               size_t* out_length);

/* Makes a decoder for key[0..key_length), as varnok_encoder_new does. */
VARNOK_API varnok_status varnok_decoder_new(const char* key, size_t key_length,
                                            varnok_decoder** decoder);
/* Frees a decoder; NULL is allowed. Always VARNOK_OK. */
VARNOK_API varnok_status varnok_decoder_free(varnok_decoder* decoder);

/* Begins a new cipher text. */
VARNOK_API varnok_status varnok_decoder_start(varnok_decoder* decoder);

/* Decodes the next piece of cipher text into `out`, which must hold at
 * least (cipher_length + 1) / 2 bytes (else VARNOK_BUFFER_TOO_SMALL, with
 * that count in *out_length and the decoder as it was), and stores how many
 * bytes it wrote in *out_length: none until the seed pair is complete.
 * VARNOK_UNREADABLE_SEED_PAIR as soon as the first two characters are in and
 * unreadable, with the pair in *seed_pair when that is not NULL; the
 * decoder then needs a new varnok_decoder_start. */
VARNOK_API varnok_status varnok_decoder_update(varnok_decoder* decoder, const char* cipher,
                                               size_t cipher_length, char* out, size_t capacity,
                                               size_t* out_length, varnok_seed_pair* seed_pair);

/* Ends the cipher text: writes what is left, at most 1 byte, into `out`
 * (capacity at least 1) and the count into *out_length.
 * VARNOK_UNREADABLE_SEED_PAIR when the whole cipher text was shorter than
 * two characters and unreadable (the empty one included). The decoder then
 * needs a new varnok_decoder_start. */
VARNOK_API varnok_status varnok_decoder_finish(varnok_decoder* decoder, char* out, size_t capacity,
                                               size_t* out_length, varnok_seed_pair* seed_pair);

/* -------------------------------------------------------------------------
 * Canonical form and strict decoding
 *
 * Canonical cipher text is what an encoder writes: uppercase hexadecimal
 * pairs, an even number of characters, a readable seed pair. Anything else
 * still decodes (leniently) but was not written by an encoder or has been
 * damaged since. A strict decode or rekey accepts canonical cipher text
 * only: it fails with VARNOK_NOT_CANONICAL and the findings, except that an
 * unreadable seed pair is VARNOK_UNREADABLE_SEED_PAIR, as without strictness.
 * ---------------------------------------------------------------------- */

/* What a cipher text holds that canonical cipher text does not. Positions
 * count characters from 1, and are 0 where there is none. */
typedef struct varnok_findings {
  uint64_t length;        /* characters in the cipher text */
  int canonical;          /* 1 when none of the below holds, else 0 */
  int unreadable_seed;    /* the seed pair is not a number (also when empty) */
  int odd_length;         /* an odd number of characters */
  int lowercase;          /* some digit is one of a-f */
  uint64_t not_hex_pairs; /* value pairs with a character that is no digit */
  uint64_t first_not_hex_pair_at;
  uint64_t zero_bytes; /* zero bytes anywhere */
  uint64_t first_zero_byte_at;
} varnok_findings;

/* Checks cipher[0..cipher_length) and stores what it holds in *findings.
 * Needs no key. */
VARNOK_API varnok_status varnok_check(const char* cipher, size_t cipher_length,
                                      varnok_findings* findings);

/* Longest text varnok_findings_text writes, with its terminator. */
#define VARNOK_FINDINGS_TEXT_SIZE 257

/* The findings in words, the same in every Varnok interface: the reasons
 * joined by "; ", for example "odd length; 2 pairs not hexadecimal, the
 * first at character 5", or "canonical". Writes it and a zero byte into
 * `out` (VARNOK_FINDINGS_TEXT_SIZE bytes is always enough), and its length
 * without the terminator into *length if that is not NULL.
 * VARNOK_BUFFER_TOO_SMALL when `capacity` cannot hold it with the zero. */
VARNOK_API varnok_status varnok_findings_text(const varnok_findings* findings, char* out,
                                              size_t capacity, size_t* length);

/* Longest message varnok_not_canonical_message writes, with its
 * terminator. */
#define VARNOK_NOT_CANONICAL_MESSAGE_SIZE 287

/* The message of a strict failure, as the other interfaces give it:
 * "cipher text is not canonical: " and the findings in words. Otherwise as
 * varnok_findings_text. */
VARNOK_API varnok_status varnok_not_canonical_message(const varnok_findings* findings, char* out,
                                                      size_t capacity, size_t* length);

/* varnok_decode, strict. VARNOK_NOT_CANONICAL stores the findings in
 * *findings when that is not NULL; `out` is then untouched. */
VARNOK_API varnok_status varnok_decode_strict(const char* cipher, size_t cipher_length,
                                              const char* key, size_t key_length, char* out,
                                              size_t capacity, size_t* out_length,
                                              varnok_seed_pair* seed_pair,
                                              varnok_findings* findings);

/* -------------------------------------------------------------------------
 * Rekeying: a cipher text under a new key, the text never given out
 * ---------------------------------------------------------------------- */

/* *length = the length of the new cipher text of a cipher text of
 * `cipher_length` characters whose seed pair is readable:
 * 2 + 2 * (its decoded length). VARNOK_OUT_OF_MEMORY when that is above
 * VARNOK_MAX_LENGTH. */
VARNOK_API varnok_status varnok_rekeyed_length(size_t cipher_length, size_t* length);

/* Decodes cipher[0..cipher_length) with old_key and encodes the text with
 * new_key under a fresh seed into `out`: what varnok_decode then
 * varnok_encode give, without the text in any buffer of the caller's. The
 * new cipher text's length goes into *out_length. Statuses as
 * varnok_decode's; an unreadable seed pair leaves `out` untouched. */
VARNOK_API varnok_status varnok_rekey(const char* cipher, size_t cipher_length, const char* old_key,
                                      size_t old_key_length, const char* new_key,
                                      size_t new_key_length, char* out, size_t capacity,
                                      size_t* out_length, varnok_seed_pair* seed_pair);

/* varnok_rekey, strict, as varnok_decode_strict. */
VARNOK_API varnok_status varnok_rekey_strict(const char* cipher, size_t cipher_length,
                                             const char* old_key, size_t old_key_length,
                                             const char* new_key, size_t new_key_length, char* out,
                                             size_t capacity, size_t* out_length,
                                             varnok_seed_pair* seed_pair,
                                             varnok_findings* findings);

/* -------------------------------------------------------------------------
 * Streaming: strict decoding, rekeying and checking
 *
 * As the encoder and decoder above. A strict stream judges a cipher text by
 * all of its bytes, however they are cut into pieces: from the piece in
 * which a fault first shows on, updates write nothing, and *_finish fails
 * with VARNOK_NOT_CANONICAL, the findings of the whole cipher text in
 * *_findings (what varnok_check gives for it). An unreadable seed pair
 * still fails at once, as without strictness, and before any other fault.
 * The stream then needs a new *_start.
 * ---------------------------------------------------------------------- */

/* A strict decoder for key[0..key_length); used with the varnok_decoder_*
 * functions above, whose update and finish may then also give
 * VARNOK_NOT_CANONICAL. */
VARNOK_API varnok_status varnok_decoder_new_strict(const char* key, size_t key_length,
                                                   varnok_decoder** decoder);

/* The findings of a strict decoder's cipher text so far (after
 * VARNOK_NOT_CANONICAL: why it failed). A lenient decoder checks nothing,
 * and gives findings of an empty text marked canonical. */
VARNOK_API varnok_status varnok_decoder_findings(const varnok_decoder* decoder,
                                                 varnok_findings* findings);

typedef struct varnok_rekeyer varnok_rekeyer;

/* Makes a rekeyer from old_key to new_key (both copied), lenient or strict,
 * and stores it in *rekeyer. VARNOK_OUT_OF_MEMORY leaves *rekeyer NULL.
 * Free it with varnok_rekeyer_free. */
VARNOK_API varnok_status varnok_rekeyer_new(const char* old_key, size_t old_key_length,
                                            const char* new_key, size_t new_key_length,
                                            varnok_rekeyer** rekeyer);
VARNOK_API varnok_status varnok_rekeyer_new_strict(const char* old_key, size_t old_key_length,
                                                   const char* new_key, size_t new_key_length,
                                                   varnok_rekeyer** rekeyer);
/* Frees a rekeyer; NULL is allowed. Always VARNOK_OK. */
VARNOK_API varnok_status varnok_rekeyer_free(varnok_rekeyer* rekeyer);

/* Begins a new cipher text and draws its new seed. */
VARNOK_API varnok_status varnok_rekeyer_start(varnok_rekeyer* rekeyer);

/* Rekeys the next piece of cipher text into `out`, which must hold at least
 * 2 + 2 * ((cipher_length + 1) / 2) characters (else
 * VARNOK_BUFFER_TOO_SMALL, with that count in *out_length and the rekeyer
 * as it was), and stores how many it wrote in *out_length. Nothing is
 * written before the old seed pair has been read. Failures as for
 * varnok_decoder_update. */
VARNOK_API varnok_status varnok_rekeyer_update(varnok_rekeyer* rekeyer, const char* cipher,
                                               size_t cipher_length, char* out, size_t capacity,
                                               size_t* out_length, varnok_seed_pair* seed_pair);

/* Ends the cipher text: writes what is left, at most 4 characters, into
 * `out` (capacity at least 4). Failures as for varnok_decoder_finish. */
VARNOK_API varnok_status varnok_rekeyer_finish(varnok_rekeyer* rekeyer, char* out, size_t capacity,
                                               size_t* out_length, varnok_seed_pair* seed_pair);

/* As varnok_decoder_findings. */
VARNOK_API varnok_status varnok_rekeyer_findings(const varnok_rekeyer* rekeyer,
                                                 varnok_findings* findings);

typedef struct varnok_checker varnok_checker;

/* Makes a checker, ready for a first cipher text. VARNOK_OUT_OF_MEMORY
 * leaves *checker NULL. Free it with varnok_checker_free. */
VARNOK_API varnok_status varnok_checker_new(varnok_checker** checker);
/* Frees a checker; NULL is allowed. Always VARNOK_OK. */
VARNOK_API varnok_status varnok_checker_free(varnok_checker* checker);
/* Begins a new cipher text. */
VARNOK_API varnok_status varnok_checker_start(varnok_checker* checker);
/* Checks the next piece. */
VARNOK_API varnok_status varnok_checker_update(varnok_checker* checker, const char* cipher,
                                               size_t cipher_length);
/* Ends the cipher text and stores its findings, exactly varnok_check's for
 * the whole of it, in *findings. */
VARNOK_API varnok_status varnok_checker_finish(varnok_checker* checker, varnok_findings* findings);

/* -------------------------------------------------------------------------
 * Batches: many short items in one call
 *
 * Each item comes out exactly as varnok_encode or varnok_decode gives it
 * alone, side by side in the processor's vector lanes where it has them.
 * The results go one after another into one buffer; nothing is allocated.
 * A batch's calls are thread-safe like the others: separate batches may
 * run on separate threads at once.
 * ---------------------------------------------------------------------- */

/* One item of a batch: `length` bytes at `data` (NULL when length is 0). */
typedef struct varnok_item {
  const char* data;
  size_t length;
} varnok_item;

/* Where one item's result lies in the batch's output, and how it came out:
 * VARNOK_OK, or for decoding VARNOK_UNREADABLE_SEED_PAIR (nothing written
 * for the item, `length` 0). */
typedef struct varnok_item_result {
  size_t offset;
  size_t length;
  varnok_status status;
} varnok_item_result;

/* *length = the bytes varnok_encode_batch writes for items[0..count): the
 * sum of their cipher texts' lengths. VARNOK_OUT_OF_MEMORY when that sum is
 * above VARNOK_MAX_LENGTH, though each item alone may be within it;
 * VARNOK_INVALID_ARGUMENT for a NULL `items` with a nonzero count, or an
 * item whose data is NULL with a nonzero length. */
VARNOK_API varnok_status varnok_encoded_batch_length(const varnok_item* items, size_t count,
                                                     size_t* length);

/* Encodes items[i] with key[0..key_length), each under a fresh seed of its
 * own, into `out`: item i's cipher text starts where item i - 1's ends (item
 * 0's at out[0]), and results[i] (count of them) says where. The seeds of
 * a batch come from one draw of the calling thread's seed generator for
 * every 256 items, stepped per item. VARNOK_BUFFER_TOO_SMALL, with nothing written,
 * when `capacity` is below varnok_encoded_batch_length's; other failures as
 * that function's. */
VARNOK_API varnok_status varnok_encode_batch(const varnok_item* items, size_t count,
                                             const char* key, size_t key_length, char* out,
                                             size_t capacity, varnok_item_result* results);

/* *length = the bytes varnok_decode_batch needs for items[0..count): the sum
 * of varnok_decoded_length over them. Failures as for
 * varnok_encoded_batch_length. */
VARNOK_API varnok_status varnok_decoded_batch_length(const varnok_item* items, size_t count,
                                                     size_t* length);

/* Decodes items[i] with key[0..key_length) into `out`. Item i's place starts
 * where item i - 1's ends and holds varnok_decoded_length of it, whether or
 * not its seed pair is readable; results[i] gives the place, the bytes
 * written there and the item's status. VARNOK_OK when the batch ran, even
 * when some items' seed pairs are unreadable (their results say so);
 * VARNOK_BUFFER_TOO_SMALL, with nothing written, when `capacity` is below
 * varnok_decoded_batch_length's; other failures as that function's. */
VARNOK_API varnok_status varnok_decode_batch(const varnok_item* items, size_t count,
                                             const char* key, size_t key_length, char* out,
                                             size_t capacity, varnok_item_result* results);

/* -------------------------------------------------------------------------
 * Code pages: which a front end may use for texts
 *
 * The rule every Varnok interface applies: ASCII is ASCII and characters
 * take one or two bytes (cp1252, cp932, ...). The front end converts with
 * its own converter (TextDecoder, iconv, ...) and the library decides.
 * ---------------------------------------------------------------------- */

typedef enum varnok_page_read {
  VARNOK_PAGE_ONE_CHARACTER = 0, /* exactly one character: *code_point */
  VARNOK_PAGE_INCOMPLETE = 1,    /* the start of a longer character */
  VARNOK_PAGE_INVALID = 2        /* anything else, no character or several */
} varnok_page_read;

/* A front end's converter for one code page. */
typedef struct varnok_code_page_converter {
  void* context; /* passed to the functions as it is */
  /* bytes[0..length) (1 or 2 bytes) decoded as a whole text from the page's
   * initial state; for VARNOK_PAGE_ONE_CHARACTER, its code point. */
  varnok_page_read (*decode)(void* context, const char* bytes, size_t length, uint32_t* code_point);
  /* 1 when the one-character text `ascii` (0x00..0x7F) encodes to the byte
   * of the same value alone, else 0. */
  int (*encodes_ascii_as_itself)(void* context, char ascii);
  /* The most bytes a character takes where the system states it, else 0. */
  size_t longest_character;
} varnok_code_page_converter;

typedef enum varnok_code_page_verdict {
  VARNOK_CODE_PAGE_USABLE = 0,
  VARNOK_CODE_PAGE_ASCII_NOT_SINGLE_BYTES = 1, /* UTF-16, EBCDIC, ISO-2022-JP */
  VARNOK_CODE_PAGE_CHARACTERS_TOO_LONG = 2     /* UTF-8, GB18030 */
} varnok_code_page_verdict;

/* Applies the rule through `page` and stores the verdict in *verdict: each
 * byte 0x00..0x7F must decode alone to its own code point and encode back
 * to itself; then no character may take more than two bytes. Calls decode
 * 256 times, and 256 more for each byte that starts a longer character. */
VARNOK_API varnok_status varnok_judge_code_page(const varnok_code_page_converter* page,
                                                varnok_code_page_verdict* verdict);

/* The one refusal message for the page name[0..name_length) and a verdict
 * other than VARNOK_CODE_PAGE_USABLE, for example "code page 'utf-8' cannot
 * be used: some of its characters take more than two bytes; use a code page
 * in which ASCII is ASCII and characters take one or two bytes, such as
 * cp1252 or cp932", the name escaped as varnok_seed_pair_message escapes.
 * Written with a zero byte as varnok_findings_text writes. */
VARNOK_API varnok_status varnok_code_page_refusal(const char* name, size_t name_length,
                                                  varnok_code_page_verdict verdict, char* out,
                                                  size_t capacity, size_t* length);

/* -------------------------------------------------------------------------
 * Code pages: the library's own tables
 *
 * The pages of the host programs as Windows converts them (cp1252's 0x81,
 * 0x8D, 0x8F, 0x90 and 0x9D are the C1 controls of the same value, ...): the
 * one conversion of texts and keys that every Varnok interface uses. Windows'
 * ANSI pages (874, 1250-1258), OEM pages (437, 720, 737, 775, 850, 852, 855,
 * 857, 860-866, 869), double-byte pages (932, 936, 949, 950, 1361), ISO 8859
 * (28591-28599, 28603, 28605), US-ASCII (20127) and KOI8 (20866, 21866).
 * Conversions are exact: nothing is replaced or dropped.
 * ---------------------------------------------------------------------- */

typedef struct varnok_code_page varnok_code_page;

/* Opens the page name[0..name_length), in any case: cpNNN, windows-NNN,
 * ibmNNN, a bare NNN, iso-8859-N, or an iconv name of the same page
 * (windows-31j, gbk, latin1, koi8-r, ...). VARNOK_UNKNOWN_CODE_PAGE for any
 * other name. A page may be used from several threads at once. */
VARNOK_API varnok_status varnok_code_page_open(const char* name, size_t name_length,
                                               varnok_code_page** page);
VARNOK_API varnok_status varnok_code_page_free(varnok_code_page* page);
/* The page's Windows number (1252, 932, ...). */
VARNOK_API varnok_status varnok_code_page_number(const varnok_code_page* page, unsigned* number);

/* Why varnok_code_page_open refused name[0..name_length), for example
 * "unknown code page 'klingon' (names such as cp1252, cp932 or 1252)" or the
 * rule's refusal (varnok_code_page_refusal); an empty text for a name it
 * opens. Written with a zero byte as varnok_findings_text writes. */
VARNOK_API varnok_status varnok_code_page_name_message(const char* name, size_t name_length,
                                                       char* out, size_t capacity, size_t* length);

typedef enum varnok_code_page_failure {
  VARNOK_CODE_PAGE_NOT_UTF8 = 0,      /* UTF-8 in: not valid UTF-8 there */
  VARNOK_CODE_PAGE_NO_EQUIVALENT = 1, /* UTF-8 in: the character there has no bytes */
  VARNOK_CODE_PAGE_INVALID_BYTES = 2, /* bytes in: not valid in the page there */
  VARNOK_CODE_PAGE_INCOMPLETE = 3     /* bytes in: a lead byte ends the text */
} varnok_code_page_failure;

/* Where a conversion stopped: the 0-based offset of the first input byte
 * that does not convert, the character there (VARNOK_CODE_PAGE_NO_EQUIVALENT)
 * or the byte there (the others). */
typedef struct varnok_code_page_error {
  varnok_code_page_failure failure;
  size_t offset;
  uint32_t code_point;
  unsigned char byte;
} varnok_code_page_error;

/* UTF-8 utf8[0..utf8_length) as the page's bytes into out, which needs at
 * most utf8_length bytes (the exact length is stored in *out_length, also
 * with VARNOK_BUFFER_TOO_SMALL). VARNOK_NOT_CONVERTIBLE, with *error filled
 * when error is not NULL, where it does not convert; out is then untouched. */
VARNOK_API varnok_status varnok_code_page_encode(const varnok_code_page* page, const char* utf8,
                                                 size_t utf8_length, char* out, size_t capacity,
                                                 size_t* out_length, varnok_code_page_error* error);
/* The page's bytes[0..length) as UTF-8 into out, which needs at most
 * 3 * length bytes; otherwise as varnok_code_page_encode. */
VARNOK_API varnok_status varnok_code_page_decode(const varnok_code_page* page, const char* bytes,
                                                 size_t length, char* out, size_t capacity,
                                                 size_t* out_length, varnok_code_page_error* error);
/* The message of every Varnok interface for `error` in `page`, for example
 * "character U+3042 at byte 2 has no cp1252 equivalent" or "decoded text is
 * not valid cp932 at byte 4 (0x81)" (1-based positions, the page named as
 * it was opened). Written with a zero byte as varnok_findings_text writes. */
VARNOK_API varnok_status varnok_code_page_error_message(const varnok_code_page* page,
                                                        const varnok_code_page_error* error,
                                                        char* out, size_t capacity, size_t* length);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* NOLINTEND(modernize-use-using, modernize-deprecated-headers) */

#endif /* VARNOK_CAPI_H */
