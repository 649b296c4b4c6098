/* Encodes and decodes through the installed libvarnok.so; exits 0 when the
 * round trip, a known answer and the library's version agree. */
#include <stdio.h>
#include <string.h>

#include <varnok/capi.h>

int main(void) {
  char cipher[64];
  char text[64];
  size_t cipher_length = 0;
  size_t text_length = 0;
  int ok =
      varnok_encode("installed", 9, "key", 3, cipher, sizeof cipher, &cipher_length) == VARNOK_OK &&
      varnok_decode(cipher, cipher_length, "key", 3, text, sizeof text, &text_length, NULL) ==
          VARNOK_OK &&
      text_length == 9 && memcmp(text, "installed", 9) == 0;
  ok = ok &&
       varnok_decode("00100317", 8, "", 0, text, sizeof text, &text_length, NULL) == VARNOK_OK &&
       text_length == 3 && memcmp(text, "abc", 3) == 0;
  ok = ok && varnok_version_number() == VARNOK_VERSION_NUMBER;
  printf("c consumer: %s (libvarnok %s)\n", ok ? "ok" : "FAILED", varnok_version_string());
  return ok ? 0 : 1;
}
