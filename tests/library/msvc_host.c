/* A host linked the way Microsoft's toolchain links one: no C runtime, the
 * exports imported through Varnok.lib, /SAFESEH on. Declares what it uses
 * itself, since it is built without any Windows headers. Exit code 0 when
 * the round trip comes back whole. */
typedef unsigned short wchar16;
__declspec(dllimport) void __stdcall VarnokJmpt(wchar16** result, const char* text,
                                                const char* key);
__declspec(dllimport) void __stdcall GetString(wchar16** result, const char* cipherText,
                                               const char* key);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

struct counted {
  int count, length;
  char chars[16];
};

static struct counted text = {-1, 2, "Hi"};
static struct counted cipher = {-1, 6, ""};

void start(void) {
  wchar16* encoded = 0;
  wchar16* decoded = 0;
  int i;
  VarnokJmpt(&encoded, text.chars, 0);
  /* A BSTR stores its length in bytes in front of the characters. */
  if (encoded == 0 || ((const unsigned*)encoded)[-1] != 12) ExitProcess(1);
  for (i = 0; i < 6; ++i) cipher.chars[i] = (char)encoded[i];
  GetString(&decoded, cipher.chars, 0);
  if (decoded == 0 || ((const unsigned*)decoded)[-1] != 4) ExitProcess(2);
  ExitProcess(decoded[0] == 'H' && decoded[1] == 'i' ? 0 : 3);
}
