/* A host written in plain C against varnok.h alone, linked with the import
 * library: encodes a text, decodes it back, and shows an error caught. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <windows.h>

#include "varnok.h"

/* A counted string: header, characters, terminator. A count of -1 marks it
 * as a constant, which the library never counts. */
typedef struct {
  VarnokCountedHeader header;
  char chars[64];
} Counted;

static const char* make_counted(Counted* s, const char* text) {
  size_t n = strlen(text);
  if (n >= sizeof s->chars) n = sizeof s->chars - 1;
  s->header.refCount = -1;
  s->header.length = (LONG)n;
  memcpy(s->chars, text, n);
  s->chars[n] = '\0';
  return s->chars;
}

static int print_bstr(const char* label, BSTR s) {
  UINT n = SysStringLen(s);
  UINT i;
  printf("%s", label);
  for (i = 0; i < n; ++i) {
    if (s[i] > 0x7F) return 0;
    putchar((char)s[i]);
  }
  putchar('\n');
  return 1;
}

/* Filter for the unhandled-exception path: report Varnok's error. */
static LONG WINAPI report(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  if (r->ExceptionCode == VARNOK_EXCEPTION_CODE && r->NumberParameters == VARNOK_EXCEPTION_PARAMS) {
    /* The second parameter is the message's address. */
    const char* message =
        (const char*)r->ExceptionInformation[1]; /* NOLINT(performance-no-int-to-ptr) */
    printf("error kind %lu: %.*s\n", (unsigned long)r->ExceptionInformation[0],
           (int)r->ExceptionInformation[2], message);
    fflush(stdout);
    ExitProcess(0);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

int main(int argc, char** argv) {
  Counted text, key, cipher;
  BSTR encoded = NULL, decoded = NULL;
  char narrow[256];
  UINT i, n;
  const char* plain = argc > 1 ? argv[1] : "Hello, Varnok!";

  VarnokJmpt(&encoded, make_counted(&text, plain), make_counted(&key, "secret"));
  if (!print_bstr("VarnokJmpt -> ", encoded)) return 1;

  n = SysStringLen(encoded);
  if (n >= sizeof narrow) return 1;
  for (i = 0; i < n; ++i) narrow[i] = (char)encoded[i];
  narrow[n] = '\0';
  GetString(&decoded, make_counted(&cipher, narrow), key.chars);
  if (!print_bstr("GetString  -> ", decoded)) return 1;

  n = SysStringLen(decoded);
  if (n != strlen(plain)) return 1;
  for (i = 0; i < n; ++i) {
    if (decoded[i] != (unsigned char)plain[i]) return 1;
  }
  SysFreeString(encoded);
  SysFreeString(decoded);

  /* Cipher text whose seed pair is not hexadecimal: the call raises. */
  SetUnhandledExceptionFilter(report);
  decoded = NULL;
  GetString(&decoded, make_counted(&cipher, "ZZ00"), key.chars);
  puts("no error raised");
  return 1;
}
