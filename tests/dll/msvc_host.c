/* A host linked the way Microsoft's toolchain links one: no C runtime, the
 * exports imported through Varnok.lib, /SAFESEH on for x86. Declares what it
 * uses itself, since it is built without any Windows headers. It catches the
 * library's errors with __try/__except and a filter like the one that
 * README-hosts.txt shows, so the exception passes the library's own frames
 * as a real host's would, and is unwound through them. Exit code 0 when all
 * is as documented; otherwise the number of the first check that failed. */
typedef unsigned short wchar16;
#ifdef _WIN64
typedef unsigned long long ulong_ptr;
#else
typedef unsigned long ulong_ptr;
#endif
__declspec(dllimport) void __stdcall VarnokJmpt(wchar16** result, const char* text,
                                                const char* key);
__declspec(dllimport) void __stdcall GetString(wchar16** result, const char* cipherText,
                                               const char* key);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

/* EXCEPTION_RECORD and EXCEPTION_POINTERS, as far as used. */
struct exception_record {
  unsigned code, flags;
  struct exception_record* next;
  void* address;
  unsigned parameterCount;
  ulong_ptr parameters[15];
};
struct exception_pointers {
  struct exception_record* record;
  void* context;
};

struct counted {
  int count, length;
  char chars[16];
};

static struct counted text = {-1, 2, "Hi"};
static struct counted cipher = {-1, 6, ""};
static struct counted bad = {1, 4, "ZZ00"};
static struct counted key = {3, 3, "key"};

/* What the filter saw. */
static ulong_ptr kind;
static char message[64];
static unsigned messageLength;

/* Takes Varnok's exception and copies its kind and message, within bounds. */
static int varnok_filter(struct exception_pointers* info) {
  const struct exception_record* r = info->record;
  ulong_ptr n, i;
  if (r->code != 0xE0564E4Bu || r->parameterCount != 3) return 0; /* continue search */
  kind = r->parameters[0];
  n = r->parameters[2];
  if (n > sizeof message - 1) n = sizeof message - 1;
  for (i = 0; i < n; ++i) message[i] = ((const char*)r->parameters[1])[i];
  message[n] = '\0';
  messageLength = (unsigned)n;
  return 1; /* execute the handler */
}

static int same(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

/* Calls fn and gives 1 when it raised Varnok's exception. */
static int raises(void(__stdcall* fn)(wchar16**, const char*, const char*), wchar16** slot,
                  const char* in) {
  kind = 0;
  __try {
    fn(slot, in, key.chars);
  } __except (varnok_filter((struct exception_pointers*)_exception_info())) {
    return 1;
  }
  return 0;
}

void start(void) {
  wchar16* encoded = 0;
  wchar16* decoded = 0;
  wchar16* held;
  int i;
  VarnokJmpt(&encoded, text.chars, 0);
  /* A BSTR stores its length in bytes in front of the characters. */
  if (encoded == 0 || ((const unsigned*)encoded)[-1] != 12) ExitProcess(1);
  for (i = 0; i < 6; ++i) cipher.chars[i] = (char)encoded[i];
  GetString(&decoded, cipher.chars, 0);
  if (decoded == 0 || ((const unsigned*)decoded)[-1] != 4) ExitProcess(2);
  if (decoded[0] != 'H' || decoded[1] != 'i') ExitProcess(3);

  /* An unreadable seed pair: kind 1 and its message; the slot keeps what it
   * held and the counts are back. */
  held = decoded;
  if (!raises(GetString, &decoded, bad.chars)) ExitProcess(4);
  if (kind != 1 || !same(message, "'$ZZ' is not a valid integer value") || messageLength != 34) {
    ExitProcess(5);
  }
  if (decoded != held || bad.count != 1 || key.count != 3) ExitProcess(6);

  /* A null slot: kind 3. */
  if (!raises(VarnokJmpt, 0, text.chars) || kind != 3) ExitProcess(7);
  if (!same(message, "Result slot is null")) ExitProcess(8);

  /* The library goes on working after both. */
  if (raises(VarnokJmpt, &encoded, text.chars)) ExitProcess(9);
  ExitProcess(encoded != 0 && ((const unsigned*)encoded)[-1] == 12 && key.count == 3 ? 0 : 10);
}
