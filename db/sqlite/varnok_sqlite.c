/* The SQLite functions: each takes its arguments as bytes (TEXT as its
 * UTF-8, BLOB as it is), calls the C library into a result from
 * sqlite3_malloc64, and reports through sqlite3_result_*. NULL in gives NULL
 * out; a number is an error, since its digits are not what was stored.
 * Nothing is kept between calls, so any number of connections on any number
 * of threads may call at once. */
#include <sqlite3ext.h>
#include <stddef.h>
#include <string.h>

#include "messages.h"
#include "varnok/capi.h"

SQLITE_EXTENSION_INIT1

/* A function's name and its arguments' names, as its user data, for the
 * messages about its arguments. */
typedef struct {
  const char* name;
  const char* arguments[3];
} signature;

/* Sets the error `message` (length bytes). SQLite leaves the message empty
 * when it is longer than the connection's length limit, so it is cut to the
 * limit, or `shorter` is given in its place where that fits. */
static void set_error(sqlite3_context* context, const char* message, size_t length,
                      const char* shorter) {
  const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
  const size_t most = limit > 0 ? (size_t)limit : 0;
  if (length > most && shorter != NULL) {
    message = shorter;
    length = strlen(shorter);
  }
  sqlite3_result_error(context, message, (int)(length > most ? most : length));
}

/* An argument's bytes. */
typedef struct {
  const char* data;
  size_t length;
} bytes;

/* The arguments' bytes into out[0..argc): 0 with no result set (so NULL)
 * when one of them is NULL, 0 with the error set when one is a number or
 * SQLite could not convert one to text (out of memory), else 1. */
static int arguments(sqlite3_context* context, int argc, sqlite3_value** argv, bytes* out) {
  int i;
  int number = -1; /* the first argument that is a number */
  for (i = 0; i < argc; ++i) {
    const int type = sqlite3_value_type(argv[i]);
    if (type == SQLITE_NULL) return 0;
    if (number < 0 && (type == SQLITE_INTEGER || type == SQLITE_FLOAT)) number = i;
  }
  if (number >= 0) {
    const signature* called = (const signature*)sqlite3_user_data(context);
    const char* kind = sqlite3_value_type(argv[number]) == SQLITE_INTEGER ? "an INTEGER" : "a REAL";
    char* message =
        called != NULL && number < 3 && called->arguments[number] != NULL
            ? sqlite3_mprintf("%s: %s is %s, not TEXT or a BLOB", called->name,
                              called->arguments[number], kind)
            : sqlite3_mprintf("argument %d is %s, not TEXT or a BLOB", number + 1, kind);
    if (message == NULL) {
      sqlite3_result_error_nomem(context);
    } else {
      set_error(context, message, strlen(message), "a number, not TEXT or a BLOB");
      sqlite3_free(message);
    }
    return 0;
  }
  for (i = 0; i < argc; ++i) {
    /* The pointer first, then the length, as SQLite asks. An empty BLOB
     * may come as NULL; text never does. */
    const int blob = sqlite3_value_type(argv[i]) == SQLITE_BLOB;
    out[i].data =
        blob ? (const char*)sqlite3_value_blob(argv[i]) : (const char*)sqlite3_value_text(argv[i]);
    out[i].length = (size_t)sqlite3_value_bytes(argv[i]);
    if (out[i].data == NULL && (!blob || out[i].length > 0)) {
      sqlite3_result_error_nomem(context);
      return 0;
    }
  }
  return 1;
}

/* A buffer of `length` bytes for a result, or NULL with the error set: the
 * connection's length limit ("string or blob too big"), or out of memory. */
static char* result_buffer(sqlite3_context* context, varnok_status sized, size_t length) {
  char* buffer;
  const int limit = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
  if (sized != VARNOK_OK || length > (size_t)limit) {
    sqlite3_result_error_toobig(context);
    return NULL;
  }
  /* One byte more, so that an empty result is not a NULL pointer. */
  buffer = (char*)sqlite3_malloc64((sqlite3_uint64)length + 1);
  if (buffer == NULL) sqlite3_result_error_nomem(context);
  return buffer;
}

static void report(sqlite3_context* context, varnok_status status, const varnok_seed_pair* pair) {
  char message[VARNOK_SEED_PAIR_MESSAGE_SIZE];
  size_t length;
  if (status == VARNOK_UNREADABLE_SEED_PAIR &&
      varnok_seed_pair_message(pair, message, sizeof message, &length) == VARNOK_OK) {
    /* Under a small length limit, the check's words for the same fault. */
    varnok_findings unreadable;
    char words[VARNOK_FINDINGS_TEXT_SIZE];
    memset(&unreadable, 0, sizeof unreadable);
    unreadable.length = pair->length == 0 ? 0 : 2;
    unreadable.unreadable_seed = 1;
    set_error(
        context, message, length,
        varnok_findings_text(&unreadable, words, sizeof words, NULL) == VARNOK_OK ? words : NULL);
  } else if (status == VARNOK_OUT_OF_MEMORY) {
    sqlite3_result_error_nomem(context);
  } else {
    const char* text = varnok_status_message(status);
    set_error(context, text, strlen(text), NULL);
  }
}

static void encode(sqlite3_context* context, int argc, sqlite3_value** argv) {
  bytes arg[2];
  size_t length = 0;
  varnok_status status;
  char* cipher;
  if (!arguments(context, argc, argv, arg)) return;
  status = varnok_encoded_length(arg[0].length, &length);
  cipher = result_buffer(context, status, length);
  if (cipher == NULL) return;
  status = varnok_encode(arg[0].data, arg[0].length, arg[1].data, arg[1].length, cipher, length,
                         &length);
  if (status != VARNOK_OK) {
    sqlite3_free(cipher);
    report(context, status, NULL);
    return;
  }
  sqlite3_result_text64(context, cipher, length, sqlite3_free, SQLITE_UTF8);
}

/* Decodes into a BLOB result; with `lenient`, an unreadable seed pair gives
 * NULL instead of the error. */
static void decode_as(sqlite3_context* context, int argc, sqlite3_value** argv, int lenient) {
  bytes arg[2];
  size_t length = 0;
  varnok_seed_pair pair;
  varnok_status status;
  char* text;
  if (!arguments(context, argc, argv, arg)) return;
  status = varnok_decoded_length(arg[0].length, &length);
  text = result_buffer(context, status, length);
  if (text == NULL) return;
  status = varnok_decode(arg[0].data, arg[0].length, arg[1].data, arg[1].length, text, length,
                         &length, &pair);
  if (status != VARNOK_OK) {
    sqlite3_free(text);
    if (!lenient || status != VARNOK_UNREADABLE_SEED_PAIR) report(context, status, &pair);
    return;
  }
  sqlite3_result_blob64(context, text, length, sqlite3_free);
}

static void decode(sqlite3_context* context, int argc, sqlite3_value** argv) {
  decode_as(context, argc, argv, 0);
}

static void try_decode(sqlite3_context* context, int argc, sqlite3_value** argv) {
  decode_as(context, argc, argv, 1);
}

static void rekey(sqlite3_context* context, int argc, sqlite3_value** argv) {
  bytes arg[3];
  size_t length = 0;
  varnok_seed_pair pair;
  varnok_status status;
  char* result;
  if (!arguments(context, argc, argv, arg)) return;
  status = varnok_rekeyed_length(arg[0].length, &length);
  result = result_buffer(context, status, length);
  if (result == NULL) return;
  status = varnok_rekey(arg[0].data, arg[0].length, arg[1].data, arg[1].length, arg[2].data,
                        arg[2].length, result, length, &length, &pair);
  if (status != VARNOK_OK) {
    sqlite3_free(result);
    report(context, status, &pair);
    return;
  }
  sqlite3_result_text64(context, result, length, sqlite3_free, SQLITE_UTF8);
}

/* NULL for canonical cipher text; else the findings' words, the same words
 * as every other front end's check gives. */
static void check(sqlite3_context* context, int argc, sqlite3_value** argv) {
  bytes arg[1];
  varnok_findings findings;
  char words[VARNOK_FINDINGS_TEXT_SIZE];
  size_t length = 0;
  varnok_status status;
  if (!arguments(context, argc, argv, arg)) return;
  status = varnok_check(arg[0].data, arg[0].length, &findings);
  if (status == VARNOK_OK && findings.canonical) return;
  if (status == VARNOK_OK) status = varnok_findings_text(&findings, words, sizeof words, &length);
  if (status != VARNOK_OK) {
    report(context, status, NULL);
    return;
  }
  sqlite3_result_text64(context, words, length, SQLITE_TRANSIENT, SQLITE_UTF8);
}

static int register_text_functions(sqlite3* db);

int sqlite3_varnok_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
  /* Same inputs, same result, no side effects: fit for index expressions,
   * generated columns and untrusted schemas. */
  const int pure = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  static const struct {
    signature names;
    int arguments;
    int pure;
    void (*function)(sqlite3_context*, int, sqlite3_value**);
  } functions[] = {
      {{"varnok_encode", {"plain", "key", NULL}}, 2, 0, encode},
      {{"varnok_decode", {"cipher", "key", NULL}}, 2, 1, decode},
      {{"varnok_try_decode", {"cipher", "key", NULL}}, 2, 1, try_decode},
      {{"varnok_rekey", {"cipher", "key", "new_key"}}, 3, 0, rekey},
      {{"varnok_check", {"cipher", NULL, NULL}}, 1, 1, check},
  };
  size_t i;
  int rc = SQLITE_OK;
  (void)error;
  SQLITE_EXTENSION_INIT2(api);
  for (i = 0; i < sizeof functions / sizeof functions[0] && rc == SQLITE_OK; ++i) {
    rc = sqlite3_create_function(db, functions[i].names.name, functions[i].arguments,
                                 functions[i].pure ? pure : SQLITE_UTF8, (void*)&functions[i].names,
                                 functions[i].function, NULL, NULL);
  }
  if (rc == SQLITE_OK) rc = register_text_functions(db);
  return rc;
}

/* -------------------------------------------------------------------------
 * Text through a named code page: varnok_encode_text, varnok_decode_text and
 * varnok_rekey_text take and give TEXT (UTF-8) and convert texts and keys
 * through the C library's table of the page, as the varnok tool and the
 * other front ends do. The page is opened once per statement where its name
 * is a constant (auxiliary data), else once per call.
 * ---------------------------------------------------------------------- */

static void free_page(void* page) { varnok_code_page_free((varnok_code_page*)page); }

/* The page named by argv[at], or NULL with the error set. */
static varnok_code_page* page_of(sqlite3_context* context, int at, const bytes* name) {
  varnok_code_page* page = (varnok_code_page*)sqlite3_get_auxdata(context, at);
  varnok_status status;
  char message[256];
  size_t length = 0;
  if (page != NULL) return page;
  status = varnok_code_page_open(name->data, name->length, &page);
  if (status == VARNOK_UNKNOWN_CODE_PAGE &&
      varnok_code_page_name_message(name->data, name->length, message, sizeof message, &length) ==
          VARNOK_OK) {
    sqlite3_result_error(context, message, (int)length);
    return NULL;
  }
  if (status == VARNOK_UNKNOWN_CODE_PAGE) {
    sqlite3_result_error(context, "unknown code page", -1);
    return NULL;
  }
  if (status != VARNOK_OK) {
    report(context, status, NULL);
    return NULL;
  }
  sqlite3_set_auxdata(context, at, page, free_page);
  /* Freed already where SQLite had no memory to keep it. */
  if ((varnok_code_page*)sqlite3_get_auxdata(context, at) != page) {
    sqlite3_result_error_nomem(context);
    return NULL;
  }
  return page;
}

/* Sets the error for `status` of a conversion of what `role` names (a key;
 * NULL for the text). */
static void report_conversion(sqlite3_context* context, const varnok_code_page* page,
                              varnok_status status, const varnok_code_page_error* error,
                              const char* role) {
  char message[512];
  size_t length = 0;
  char* text;
  if (status != VARNOK_NOT_CONVERTIBLE ||
      varnok_code_page_error_message(page, error, message, sizeof message, &length) != VARNOK_OK) {
    report(context, status, NULL);
    return;
  }
  if (role == NULL) {
    sqlite3_result_error(context, message, (int)length);
    return;
  }
  text = sqlite3_mprintf("%s: %s", role, message);
  if (text == NULL) {
    sqlite3_result_error_nomem(context);
    return;
  }
  sqlite3_result_error(context, text, -1);
  sqlite3_free(text);
}

/* UTF-8 arg as the page's bytes into a new buffer (*out, to sqlite3_free),
 * or 0 with the error set. */
static int to_page(sqlite3_context* context, const varnok_code_page* page, const bytes* arg,
                   const char* role, char** out, size_t* length) {
  varnok_code_page_error error;
  varnok_status status;
  *out = result_buffer(context, VARNOK_OK, arg->length);
  if (*out == NULL) return 0;
  status = varnok_code_page_encode(page, arg->data, arg->length, *out, arg->length, length, &error);
  if (status != VARNOK_OK) {
    sqlite3_free(*out);
    report_conversion(context, page, status, &error, role);
    return 0;
  }
  return 1;
}

static void encode_text(sqlite3_context* context, int argc, sqlite3_value** argv) {
  bytes arg[3];
  varnok_code_page* page;
  char* plain = NULL;
  char* key = NULL;
  char* cipher;
  size_t plain_length = 0;
  size_t key_length = 0;
  size_t length = 0;
  varnok_status status;
  if (!arguments(context, argc, argv, arg)) return;
  page = page_of(context, 2, &arg[2]);
  if (page == NULL || !to_page(context, page, &arg[0], NULL, &plain, &plain_length)) return;
  if (!to_page(context, page, &arg[1], "key", &key, &key_length)) {
    sqlite3_free(plain);
    return;
  }
  status = varnok_encoded_length(plain_length, &length);
  cipher = result_buffer(context, status, length);
  if (cipher != NULL) {
    status = varnok_encode(plain, plain_length, key, key_length, cipher, length, &length);
    if (status == VARNOK_OK) {
      sqlite3_result_text64(context, cipher, length, sqlite3_free, SQLITE_UTF8);
    } else {
      sqlite3_free(cipher);
      report(context, status, NULL);
    }
  }
  sqlite3_free(plain);
  sqlite3_free(key);
}

static void decode_text(sqlite3_context* context, int argc, sqlite3_value** argv) {
  bytes arg[3];
  varnok_code_page* page;
  varnok_code_page_error error;
  varnok_seed_pair pair;
  char* key = NULL;
  char* decoded;
  char* text;
  size_t key_length = 0;
  size_t length = 0;
  size_t text_length = 0;
  varnok_status status;
  if (!arguments(context, argc, argv, arg)) return;
  page = page_of(context, 2, &arg[2]);
  if (page == NULL || !to_page(context, page, &arg[1], "key", &key, &key_length)) return;
  status = varnok_decoded_length(arg[0].length, &length);
  decoded = result_buffer(context, status, length);
  if (decoded == NULL) {
    sqlite3_free(key);
    return;
  }
  status =
      varnok_decode(arg[0].data, arg[0].length, key, key_length, decoded, length, &length, &pair);
  sqlite3_free(key);
  if (status != VARNOK_OK) {
    sqlite3_free(decoded);
    report(context, status, &pair);
    return;
  }
  /* At most three bytes of UTF-8 a byte. */
  text = result_buffer(context, length > ((size_t)-1) / 3 ? VARNOK_OUT_OF_MEMORY : VARNOK_OK,
                       3 * length);
  if (text == NULL) {
    sqlite3_free(decoded);
    return;
  }
  status = varnok_code_page_decode(page, decoded, length, text, 3 * length, &text_length, &error);
  sqlite3_free(decoded);
  if (status != VARNOK_OK) {
    sqlite3_free(text);
    report_conversion(context, page, status, &error, NULL);
    return;
  }
  sqlite3_result_text64(context, text, text_length, sqlite3_free, SQLITE_UTF8);
}

static void rekey_text(sqlite3_context* context, int argc, sqlite3_value** argv) {
  bytes arg[4];
  varnok_code_page* page;
  varnok_seed_pair pair;
  char* key = NULL;
  char* new_key = NULL;
  char* result;
  size_t key_length = 0;
  size_t new_key_length = 0;
  size_t length = 0;
  varnok_status status;
  if (!arguments(context, argc, argv, arg)) return;
  page = page_of(context, 3, &arg[3]);
  if (page == NULL || !to_page(context, page, &arg[1], "old key", &key, &key_length)) return;
  if (!to_page(context, page, &arg[2], "new key", &new_key, &new_key_length)) {
    sqlite3_free(key);
    return;
  }
  status = varnok_rekeyed_length(arg[0].length, &length);
  result = result_buffer(context, status, length);
  if (result != NULL) {
    status = varnok_rekey(arg[0].data, arg[0].length, key, key_length, new_key, new_key_length,
                          result, length, &length, &pair);
    if (status == VARNOK_OK) {
      sqlite3_result_text64(context, result, length, sqlite3_free, SQLITE_UTF8);
    } else {
      sqlite3_free(result);
      report(context, status, &pair);
    }
  }
  sqlite3_free(key);
  sqlite3_free(new_key);
}

static int register_text_functions(sqlite3* db) {
  /* Decoding is a function of its arguments; encoding and re-keying draw a
   * fresh seed at every call. */
  int rc = sqlite3_create_function(db, "varnok_encode_text", 3, SQLITE_UTF8 | SQLITE_INNOCUOUS,
                                   NULL, encode_text, NULL, NULL);
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(db, "varnok_decode_text", 3,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, NULL,
                                 decode_text, NULL, NULL);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_create_function(db, "varnok_rekey_text", 4, SQLITE_UTF8 | SQLITE_INNOCUOUS, NULL,
                                 rekey_text, NULL, NULL);
  }
  return rc;
}
