/*
 * Varnok.dll: a reversible text cipher for 32- and 64-bit Windows programs.
 *
 * Two exports, callable from C and C++ (and any language that can call a
 * function of three pointer arguments: __stdcall on x86, the one calling
 * convention of x64):
 *
 *   VarnokJmpt  encodes a text with a key into cipher text: uppercase
 *               hexadecimal digit pairs, a fresh random seed pair first, so the
 *               same text and key give different cipher text at each call.
 *   GetString   decodes such cipher text with the same key.
 *
 * The cipher obfuscates; it does not protect.
 *
 * The 32-bit and the 64-bit DLL have the same exports, string layout and
 * errors; ULONG_PTR and pointers are 4 or 8 bytes as the platform has them.
 *
 * Link with libVarnok.dll.a (mingw) or Varnok.lib (Microsoft's linker), or
 * load the library with LoadLibrary and look the exports up by name or by
 * ordinal (GetString is ordinal 1, VarnokJmpt ordinal 2).
 */
#ifndef VARNOK_H
#define VARNOK_H

#include <windows.h>

#include <oleauto.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------
 * Input strings: counted 8-bit strings
 * ------------------------------------------------------------------------
 * Text and key arguments point at the first character of a counted string
 * that the caller owns, laid out as
 *
 *   offset -8  int32  reference count (negative: a constant, never counted)
 *   offset -4  int32  length in bytes, terminator not included
 *   offset  0  bytes  the characters; zero bytes are ordinary data
 *   offset len 1 byte a zero terminator
 *
 * VarnokCountedHeader is the 8 bytes in front of the characters.
 *
 * A null pointer is the empty string; so is a length of 0 or less (a
 * negative length is malformed and read as 0). The length field alone sets
 * the length: the library never scans for the terminator.
 *
 * During a call the library holds a reference on each string whose count
 * is 0 or more (and below INT32_MAX) with an atomic increment, and lowers
 * it again before the call returns or raises. Afterwards every count is
 * what it was. Strings are only read, never written.
 */
typedef struct VarnokCountedHeader { /* NOLINT(modernize-use-using): C */
  LONG refCount;
  LONG length;
} VarnokCountedHeader;

/* ------------------------------------------------------------------------
 * The exports
 * ------------------------------------------------------------------------
 * result  address of the caller's BSTR variable; it holds null or a BSTR
 *         from the OLE Automation allocator. On success the library stores
 *         a new BSTR there and frees the old one with SysFreeString; the
 *         caller owns the new one and frees it with SysFreeString. On error
 *         the variable keeps its value. A null address is an error (kind
 *         VARNOK_ERROR_NULL_RESULT below) and nothing is done.
 * text    counted string: the text (VarnokJmpt) or cipher text (GetString).
 * key     counted string: the key. An empty key means the library's
 *         built-in fallback key.
 *
 * The result is converted to UTF-16 with MultiByteToWideChar in the calling
 * thread's ANSI code page (on Windows before 2000: the default ANSI code
 * page of the thread locale at load time).
 *
 * VarnokJmpt: the result is 2 + 2 * length characters of 0-9 and A-F.
 * GetString:  reading is lenient: only an unreadable seed pair (the first
 *             two characters) fails; a later unreadable pair repeats the
 *             previous value, and an odd last character is ignored. A
 *             lone seed pair is the empty text. A text byte 0 comes back
 *             as 255 (the two share their cipher values), every other
 *             byte unchanged, so the result never holds a zero character.
 *
 * Both are safe to call from several threads at once, also on shared
 * strings. Errors leave as structured exceptions, described below.
 */
void __stdcall GetString(BSTR* result, const char* cipherText, const char* key);
void __stdcall VarnokJmpt(BSTR* result, const char* text, const char* key);

/* The same, as types for GetProcAddress. */
/* NOLINTNEXTLINE(modernize-use-using): C */
typedef void(__stdcall* VarnokExportFn)(BSTR* result, const char* text, const char* key);

/* ------------------------------------------------------------------------
 * Errors: a structured exception
 * ------------------------------------------------------------------------
 * A failing call raises (RaiseException) a non-continuable exception:
 *
 *   ExceptionCode            VARNOK_EXCEPTION_CODE
 *   ExceptionFlags           EXCEPTION_NONCONTINUABLE
 *   NumberParameters         3
 *   ExceptionInformation[0]  the error kind, one of VARNOK_ERROR_*
 *   ExceptionInformation[1]  pointer to the message, 8-bit, NUL-terminated
 *   ExceptionInformation[2]  the message length in bytes (it may contain a
 *                            zero byte; this length is the true one)
 *
 * The message stays valid at least until the same thread calls into the
 * library again, or until the library is freed. Before raising, the library
 * has released everything it allocated and restored the reference counts;
 * the result slot is untouched.
 * Catch it with __try/__except (or try/except in Pascal-style hosts that map
 * foreign exceptions), testing the code.
 */
#define VARNOK_EXCEPTION_CODE 0xE0564E4BUL
#define VARNOK_EXCEPTION_PARAMS 3

/* GetString: the seed pair is unreadable. Message:
 * "'$XX' is not a valid integer value", XX being the seed pair as found
 * (zero, one or two characters, any bytes). */
#define VARNOK_ERROR_CONVERT 1
/* Memory ran out, or the result would not fit. Message: "Out of memory". */
#define VARNOK_ERROR_OUT_OF_MEMORY 2
/* The result address is null. Message: "Result slot is null". */
#define VARNOK_ERROR_NULL_RESULT 3

#ifdef __cplusplus
}
#endif

#endif /* VARNOK_H */
