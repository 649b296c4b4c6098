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
  return rc;
}
