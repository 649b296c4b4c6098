/* The PostgreSQL functions: each takes its arguments as bytes, calls the C
 * library into a result allocated with palloc in the function's memory
 * context, and turns a status into PostgreSQL's error. The C library throws
 * nothing and PostgreSQL's errors are raised only here, after its calls
 * have returned, so no error leaves anything of the library's half done. */
#include "postgres.h"

#include "fmgr.h"
#include "mb/pg_wchar.h"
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

/* -------------------------------------------------------------------------
 * Text through a named code page: varnok_encode_text, varnok_decode_text and
 * varnok_rekey_text take and give text in the server's encoding, convert it
 * to UTF-8 and then through the C library's table of the page, as the
 * varnok tool and the other front ends do; keys are converted the same way.
 * The page is opened once per query where its name stays the same, kept in
 * the function's cache and freed with the cache's memory context.
 * ---------------------------------------------------------------------- */

PG_FUNCTION_INFO_V1(pg_varnok_encode_text);
PG_FUNCTION_INFO_V1(pg_varnok_decode_text);
PG_FUNCTION_INFO_V1(pg_varnok_rekey_text);

typedef struct page_cache {
  varnok_code_page* page;
  char* name;
  size_t name_length;
  MemoryContextCallback callback;
} page_cache;

static void free_cached_page(void* arg) {
  page_cache* cache = (page_cache*)arg;
  varnok_code_page_free(cache->page);
  cache->page = NULL;
}

/* The page that the text argument `name` names. */
static varnok_code_page* page_of(FunctionCallInfo fcinfo, text* name) {
  page_cache* cache = (page_cache*)fcinfo->flinfo->fn_extra;
  MemoryContext context = fcinfo->flinfo->fn_mcxt;
  varnok_code_page* page = NULL;
  varnok_status status;
  if (cache != NULL && cache->page != NULL && cache->name_length == LENGTH(name) &&
      memcmp(cache->name, DATA(name), LENGTH(name)) == 0) {
    return cache->page;
  }
  if (cache == NULL) {
    cache = (page_cache*)MemoryContextAllocZero(context, sizeof *cache);
    cache->callback.func = free_cached_page;
    cache->callback.arg = cache;
    MemoryContextRegisterResetCallback(context, &cache->callback);
    fcinfo->flinfo->fn_extra = cache;
  }
  status = varnok_code_page_open(DATA(name), LENGTH(name), &page);
  if (status == VARNOK_UNKNOWN_CODE_PAGE) {
    size_t length = 0;
    char* message;
    (void)varnok_code_page_name_message(DATA(name), LENGTH(name), NULL, 0, &length);
    message = (char*)palloc(length + 1);
    if (varnok_code_page_name_message(DATA(name), LENGTH(name), message, length + 1, &length) !=
        VARNOK_OK) {
      report(status, NULL);
    }
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg_internal("%s", message)));
  }
  if (status != VARNOK_OK) report(status, NULL);
  varnok_code_page_free(cache->page);
  cache->page = NULL;
  if (cache->name != NULL) pfree(cache->name);
  cache->name = (char*)MemoryContextAlloc(context, LENGTH(name) + 1);
  memcpy(cache->name, DATA(name), LENGTH(name));
  cache->name_length = LENGTH(name);
  cache->page = page;
  return page;
}

/* The error for a conversion that failed with `status`: 22P05 for what the
 * page cannot carry, 22021 for bytes that are not valid in it. `role` names
 * a key, or is NULL for the text. */
static void report_conversion(const varnok_code_page* page, varnok_status status,
                              const varnok_code_page_error* error, const char* role)
    pg_attribute_noreturn();

static void report_conversion(const varnok_code_page* page, varnok_status status,
                              const varnok_code_page_error* error, const char* role) {
  char message[512];
  size_t length = 0;
  if (status != VARNOK_NOT_CONVERTIBLE ||
      varnok_code_page_error_message(page, error, message, sizeof message, &length) != VARNOK_OK) {
    report(status, NULL);
  }
  ereport(ERROR, (errcode(error->failure == VARNOK_CODE_PAGE_NO_EQUIVALENT
                              ? ERRCODE_UNTRANSLATABLE_CHARACTER
                              : ERRCODE_CHARACTER_NOT_IN_REPERTOIRE),
                  role == NULL ? errmsg_internal("%s", message)
                               : errmsg_internal("%s: %s", role, message)));
}

/* The text argument in the server's encoding as the page's bytes, in a new
 * palloc'd buffer; its length in *length. */
static char* to_page(const varnok_code_page* page, text* value, const char* role, size_t* length) {
  const char* data = DATA(value);
  const size_t size = LENGTH(value);
  char* utf8 = pg_server_to_any(data, (int)size, PG_UTF8);
  const size_t utf8_length = utf8 == data ? size : strlen(utf8);
  char* out = (char*)palloc(utf8_length + 1);
  varnok_code_page_error error;
  const varnok_status status =
      varnok_code_page_encode(page, utf8, utf8_length, out, utf8_length, length, &error);
  if (status != VARNOK_OK) report_conversion(page, status, &error, role);
  if (utf8 != data) pfree(utf8);
  return out;
}

Datum pg_varnok_encode_text(PG_FUNCTION_ARGS) {
  text* plain = PG_GETARG_TEXT_PP(0);
  text* key = PG_GETARG_TEXT_PP(1);
  varnok_code_page* page = page_of(fcinfo, PG_GETARG_TEXT_PP(2));
  size_t plain_length = 0;
  size_t key_length = 0;
  char* plain_bytes = to_page(page, plain, NULL, &plain_length);
  char* key_bytes = to_page(page, key, "key", &key_length);
  size_t length = 0;
  varnok_status status = varnok_encoded_length(plain_length, &length);
  text* cipher;
  check_size(status, length, "varnok_encode_text");
  cipher = (text*)new_value(length);
  status = varnok_encode(plain_bytes, plain_length, key_bytes, key_length, VARDATA(cipher), length,
                         &length);
  if (status != VARNOK_OK) report(status, NULL);
  PG_RETURN_TEXT_P(cipher);
}

Datum pg_varnok_decode_text(PG_FUNCTION_ARGS) {
  text* cipher = PG_GETARG_TEXT_PP(0);
  text* key = PG_GETARG_TEXT_PP(1);
  varnok_code_page* page = page_of(fcinfo, PG_GETARG_TEXT_PP(2));
  size_t key_length = 0;
  char* key_bytes = to_page(page, key, "key", &key_length);
  size_t length = 0;
  size_t utf8_length = 0;
  varnok_seed_pair pair;
  varnok_code_page_error error;
  char* decoded;
  char* utf8;
  char* server;
  text* result;
  varnok_status status;
  varnok_decoded_length(LENGTH(cipher), &length);
  decoded = (char*)palloc(length + 1);
  status = varnok_decode(DATA(cipher), LENGTH(cipher), key_bytes, key_length, decoded, length,
                         &length, &pair);
  if (status != VARNOK_OK) report(status, &pair);
  /* At most three bytes of UTF-8 a byte. */
  check_size(length > VARNOK_PG_MAX_DATA / 3 ? VARNOK_OUT_OF_MEMORY : VARNOK_OK, 3 * length,
             "varnok_decode_text");
  utf8 = (char*)palloc(3 * length + 1);
  status = varnok_code_page_decode(page, decoded, length, utf8, 3 * length, &utf8_length, &error);
  if (status != VARNOK_OK) report_conversion(page, status, &error, NULL);
  if (memchr(utf8, '\0', utf8_length) != NULL) {
    ereport(ERROR, (errcode(ERRCODE_UNTRANSLATABLE_CHARACTER),
                    errmsg("decoded text holds byte 0, which text cannot hold")));
  }
  utf8[utf8_length] = '\0';
  server = pg_any_to_server(utf8, (int)utf8_length, PG_UTF8);
  if (server != utf8) utf8_length = strlen(server);
  check_size(VARNOK_OK, utf8_length, "varnok_decode_text");
  result = (text*)new_value(utf8_length);
  memcpy(VARDATA(result), server, utf8_length);
  PG_RETURN_TEXT_P(result);
}

Datum pg_varnok_rekey_text(PG_FUNCTION_ARGS) {
  text* cipher = PG_GETARG_TEXT_PP(0);
  text* key = PG_GETARG_TEXT_PP(1);
  text* new_key = PG_GETARG_TEXT_PP(2);
  varnok_code_page* page = page_of(fcinfo, PG_GETARG_TEXT_PP(3));
  size_t key_length = 0;
  size_t new_key_length = 0;
  char* key_bytes = to_page(page, key, "old key", &key_length);
  char* new_key_bytes = to_page(page, new_key, "new key", &new_key_length);
  size_t length = 0;
  varnok_seed_pair pair;
  text* result;
  varnok_status status = varnok_rekeyed_length(LENGTH(cipher), &length);
  check_size(status, length, "varnok_rekey_text");
  result = (text*)new_value(length);
  status = varnok_rekey(DATA(cipher), LENGTH(cipher), key_bytes, key_length, new_key_bytes,
                        new_key_length, VARDATA(result), length, &length, &pair);
  if (status != VARNOK_OK) report(status, &pair);
  PG_RETURN_TEXT_P(result);
}
