/* The PostgreSQL functions: each takes its arguments as bytes, calls the C
 * library into a result allocated with palloc in the function's memory
 * context, and turns a status into PostgreSQL's error. The C library throws
 * nothing and PostgreSQL's errors are raised only here, after its calls
 * have returned, so no error leaves anything of the library's half done. */
#include "postgres.h"

#include "fmgr.h"
#include "messages.h"
#include "utils/memutils.h"
#include "varnok/capi.h"

PG_MODULE_MAGIC;

PG_FUNCTION_INFO_V1(pg_varnok_encode);
PG_FUNCTION_INFO_V1(pg_varnok_decode);
PG_FUNCTION_INFO_V1(pg_varnok_try_decode);
PG_FUNCTION_INFO_V1(pg_varnok_rekey);
PG_FUNCTION_INFO_V1(pg_varnok_check);

/* The most bytes a value's data may have: 1 GB less one, less the header. */
#define VARNOK_PG_MAX_DATA ((size_t)(MaxAllocSize - VARHDRSZ))

/* ERROR 54000 when a result of `length` data bytes would not fit a value, or
 * its length could not be computed (`status`). */
static void check_size(varnok_status status, size_t length, const char* function) {
  if (status != VARNOK_OK || length > VARNOK_PG_MAX_DATA) {
    ereport(ERROR, (errcode(ERRCODE_PROGRAM_LIMIT_EXCEEDED),
                    errmsg("%s result would exceed the maximum value size of %zu bytes", function,
                           VARNOK_PG_MAX_DATA)));
  }
}

/* A text or bytea value of `length` data bytes, its size set; the length
 * has passed check_size. */
static struct varlena* new_value(size_t length) {
  struct varlena* value = (struct varlena*)palloc(VARHDRSZ + length);
  SET_VARSIZE(value, VARHDRSZ + length);
  return value;
}

/* The most bytes of a cipher text an error shows: enough to find its row,
 * little of what it hides. */
#define VARNOK_PG_SHOWN 16

/* Raises the error for a status other than VARNOK_OK; for an unreadable
 * seed pair with the cipher text's first bytes, escaped, in the detail when
 * `cipher` is not NULL. */
static void report_cipher(varnok_status status, const varnok_seed_pair* pair, const char* cipher,
                          size_t cipher_length) pg_attribute_noreturn();

static void report_cipher(varnok_status status, const varnok_seed_pair* pair, const char* cipher,
                          size_t cipher_length) {
  char message[VARNOK_SEED_PAIR_MESSAGE_SIZE];
  size_t length;
  if (status == VARNOK_UNREADABLE_SEED_PAIR &&
      varnok_seed_pair_message(pair, message, sizeof message, &length) == VARNOK_OK) {
    char shown[4 * VARNOK_PG_SHOWN + 1];
    const size_t head = cipher_length < VARNOK_PG_SHOWN ? cipher_length : VARNOK_PG_SHOWN;
    shown[varnok_db_escape(cipher, head, shown, sizeof shown - 1)] = '\0';
    if (cipher == NULL) {
      ereport(ERROR,
              (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg_internal("%s", message)));
    }
    ereport(ERROR,
            (errcode(ERRCODE_INVALID_TEXT_REPRESENTATION), errmsg_internal("%s", message),
             head == cipher_length ? errdetail("The cipher text is '%s'.", shown)
                                   : errdetail("The cipher text begins '%s' and has %zu bytes.",
                                               shown, cipher_length)));
  }
  if (status == VARNOK_OUT_OF_MEMORY) {
    ereport(ERROR, (errcode(ERRCODE_OUT_OF_MEMORY), errmsg("out of memory")));
  }
  ereport(ERROR, (errcode(ERRCODE_INTERNAL_ERROR),
                  errmsg_internal("varnok: %s", varnok_status_message(status))));
}

/* Raises the error for a status other than VARNOK_OK. */
static void report(varnok_status status, const varnok_seed_pair* pair) pg_attribute_noreturn();

static void report(varnok_status status, const varnok_seed_pair* pair) {
  report_cipher(status, pair, NULL, 0);
}

#define DATA(value) VARDATA_ANY(value)
#define LENGTH(value) ((size_t)VARSIZE_ANY_EXHDR(value))

Datum pg_varnok_encode(PG_FUNCTION_ARGS) {
  bytea* plain = PG_GETARG_BYTEA_PP(0);
  bytea* key = PG_GETARG_BYTEA_PP(1);
  size_t length = 0;
  varnok_status status = varnok_encoded_length(LENGTH(plain), &length);
  text* cipher;
  check_size(status, length, "varnok_encode");
  cipher = (text*)new_value(length);
  status = varnok_encode(DATA(plain), LENGTH(plain), DATA(key), LENGTH(key), VARDATA(cipher),
                         length, &length);
  if (status != VARNOK_OK) report(status, NULL);
  PG_RETURN_TEXT_P(cipher);
}

/* Decodes argument 0 with argument 1 into a new bytea; NULL with the seed
 * pair in *pair when that is unreadable. */
static bytea* decode(FunctionCallInfo fcinfo, varnok_seed_pair* pair, varnok_status* status) {
  text* cipher = PG_GETARG_TEXT_PP(0);
  bytea* key = PG_GETARG_BYTEA_PP(1);
  size_t length = 0;
  bytea* result;
  varnok_decoded_length(LENGTH(cipher), &length);
  result = (bytea*)new_value(length);
  *status = varnok_decode(DATA(cipher), LENGTH(cipher), DATA(key), LENGTH(key), VARDATA(result),
                          length, &length, pair);
  if (*status != VARNOK_OK) {
    pfree(result);
    return NULL;
  }
  return result;
}

Datum pg_varnok_decode(PG_FUNCTION_ARGS) {
  varnok_seed_pair pair;
  varnok_status status;
  bytea* result = decode(fcinfo, &pair, &status);
  if (result == NULL) {
    text* cipher = PG_GETARG_TEXT_PP(0);
    report_cipher(status, &pair, DATA(cipher), LENGTH(cipher));
  }
  PG_RETURN_BYTEA_P(result);
}

Datum pg_varnok_try_decode(PG_FUNCTION_ARGS) {
  varnok_seed_pair pair;
  varnok_status status;
  bytea* result = decode(fcinfo, &pair, &status);
  if (result != NULL) PG_RETURN_BYTEA_P(result);
  if (status != VARNOK_UNREADABLE_SEED_PAIR) report(status, &pair);
  PG_RETURN_NULL();
}

Datum pg_varnok_rekey(PG_FUNCTION_ARGS) {
  text* cipher = PG_GETARG_TEXT_PP(0);
  bytea* key = PG_GETARG_BYTEA_PP(1);
  bytea* new_key = PG_GETARG_BYTEA_PP(2);
  size_t length = 0;
  varnok_seed_pair pair;
  text* result;
  varnok_status status = varnok_rekeyed_length(LENGTH(cipher), &length);
  check_size(status, length, "varnok_rekey");
  result = (text*)new_value(length);
  status = varnok_rekey(DATA(cipher), LENGTH(cipher), DATA(key), LENGTH(key), DATA(new_key),
                        LENGTH(new_key), VARDATA(result), length, &length, &pair);
  if (status != VARNOK_OK) report_cipher(status, &pair, DATA(cipher), LENGTH(cipher));
  PG_RETURN_TEXT_P(result);
}

/* NULL for canonical cipher text; else the findings' words, the same words
 * as every other front end's check gives. */
Datum pg_varnok_check(PG_FUNCTION_ARGS) {
  text* cipher = PG_GETARG_TEXT_PP(0);
  varnok_findings findings;
  char words[VARNOK_FINDINGS_TEXT_SIZE];
  size_t length = 0;
  text* result;
  varnok_status status = varnok_check(DATA(cipher), LENGTH(cipher), &findings);
  if (status == VARNOK_OK && findings.canonical) PG_RETURN_NULL();
  if (status == VARNOK_OK) status = varnok_findings_text(&findings, words, sizeof words, &length);
  if (status != VARNOK_OK) report(status, NULL);
  result = (text*)new_value(length);
  memcpy(VARDATA(result), words, length);
  PG_RETURN_TEXT_P(result);
}
