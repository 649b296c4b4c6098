/* Writes what Windows' own conversion makes of every byte, every double-byte
 * sequence and every BMP character of each code page given by number, one
 * line each, for generate.py to compress into the core's tables:
 *   P page max-char-size
 *   L byte                (a lead byte: IsDBCSLeadByteEx)
 *   D bytes code-point    (bytes: 2 hex digits, or 4 for a lead and trail)
 *   E code-point bytes    (WideCharToMultiByte with no best fit and no default)
 * Built with mingw and run under Wine by scripts/generate-code-pages. */
#define WIN32_LEAN_AND_MEAN
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void Decode(UINT page, const unsigned char* bytes, int length, const char* form,
                   unsigned value) {
  WCHAR wide[4];
  const int n =
      MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, (const char*)bytes, length, wide, 4);
  if (n == 1) {
    printf("D ");
    printf(form, value);
    printf(" %04X\n", (unsigned)wide[0]);
  } else if (n > 1) {
    /* Not one character: no table entry, and worth knowing about. */
    fprintf(stderr, "page %u: bytes %X decode to %d units\n", page, value, n);
  }
}

int main(int argc, char** argv) {
  for (int a = 1; a < argc; ++a) {
    const UINT page = (UINT)strtoul(argv[a], NULL, 10);
    CPINFO info;
    if (!GetCPInfo(page, &info)) {
      fprintf(stderr, "page %u: not available\n", page);
      return 1;
    }
    printf("P %u %u\n", page, (unsigned)info.MaxCharSize);
    for (unsigned b = 0; b < 256; ++b) {
      unsigned char two[2] = {(unsigned char)b, 0};
      if (info.MaxCharSize == 2 && IsDBCSLeadByteEx(page, (BYTE)b)) {
        printf("L %02X\n", b);
        for (unsigned t = 0; t < 256; ++t) {
          two[1] = (unsigned char)t;
          Decode(page, two, 2, "%04X", b << 8 | t);
        }
      } else {
        Decode(page, two, 1, "%02X", b);
      }
    }
    for (unsigned c = 0; c < 0x10000; ++c) {
      if (c >= 0xD800 && c < 0xE000) continue;
      const WCHAR wide = (WCHAR)c;
      unsigned char out[4];
      BOOL usedDefault = FALSE;
      const int n = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, &wide, 1, (char*)out, 4, NULL,
                                        &usedDefault);
      if (n == 1 && !usedDefault) printf("E %04X %02X\n", c, out[0]);
      if (n == 2 && !usedDefault) printf("E %04X %02X%02X\n", c, out[0], out[1]);
    }
  }
  return 0;
}
