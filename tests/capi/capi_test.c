/* The C ABI as a C program meets it: known answers, every status, and the
 * length and buffer rules. Prints each failed check and exits 1 if any. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <varnok/capi.h>

/* Calls the C interface group by group and compares statuses, lengths and bytes with fixed
   answers. The groups share nothing but the failure count, which lets later checks run after one
   has failed. Within a group the order matters, because lengths, seed pairs, findings and handles
   pass from one call to the next. One-shot calls come with their own buffers, while decoders,
   encoders, checkers and rekeyers go through start, update and finish, often with the same cipher
   text cut at different places. Buffers filled with '#' show whether a refused call wrote
   anything. */
static int failures = 0;

/* The do and while (0) make the macro one statement, so it can be the body of a for without
   braces. The condition is evaluated once, which matters because most conditions make the call
   under test. It only counts: code that cannot go on after a failure needs its own return or
   continue. */
#define CHECK(cond)                                              \
  do {                                                           \
    if (!(cond)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                \
    }                                                            \
  } while (0)

/* Decodes `cipher` with `key` into a fresh buffer; returns the status. */
static varnok_status decode(const char* cipher, const char* key, size_t key_length, char* out,
                            size_t* length, varnok_seed_pair* pair) {
  /* The length comes from strlen, so cipher text holding a zero byte cannot go through here. The
     room is fixed at 256, so `out` must have at least that many bytes. */
  return varnok_decode(cipher, strlen(cipher), key, key_length, out, 256, length, pair);
}

/* A field of the known answers as bytes: '-' is none, else uppercase hex
 * pairs. Returns the length, or (size_t)-1 when it is not hex or does not
 * fit in `room`. */
static size_t hex_field(const char* field, char* out, size_t room) {
  /* The digits stand in order of value, so a digit's distance from the start is its value. */
  static const char digits[] = "0123456789ABCDEF";
  const size_t n = strlen(field);
  size_t i;
  /* Must come before the length test, which would refuse "-" for its odd length of 1. */
  if (strcmp(field, "-") == 0) return 0;
  /* Once strspn has accepted the whole field, strchr below finds each digit and cannot return
     NULL. */
  if (n % 2 != 0 || n / 2 > room || strspn(field, digits) != n) return (size_t)-1;
  /* "4A" gives 4 * 16 + 10 = 74, the letter J. */
  for (i = 0; i < n; i += 2) {
    out[i / 2] =
        (char)((strchr(digits, field[i]) - digits) * 16 + (strchr(digits, field[i + 1]) - digits));
  }
  return n / 2;
}

/* Decodes every vector of tests/vectors/known_answers.txt that decodes and
 * holds in this build: either case, a damaged value pair, an odd tail, the
 * empty key as the fallback key's first letter. */
static void known_answers(void) {
  FILE* file = fopen(VARNOK_KNOWN_ANSWERS_FILE, "r");
  char line[512];
  int vectors = 0;
  CHECK(file != NULL);
  /* CHECK does not leave the function, and fgets must not be given a null file. */
  if (file == NULL) return;
  while (fgets(line, sizeof line, file) != NULL) {
    /* Each array is one longer than the width sscanf is given for it, to hold the terminator. At
       most 127 digits are read, so an accepted key or text has at most 63 bytes and fits its 64. */
    char name[64], use[8], fallback[4], key_hex[128], text_hex[128], cipher[128];
    char key[64], text[64], out[256];
    /* No vector's text can be 999 bytes long, so a decode that left the length alone would not
       match. */
    size_t key_length, text_length, length = 999;
    /* fgets keeps the line end, so an empty line arrives as a lone newline. */
    if (line[0] == '#' || line[0] == '\n') continue;
    /* All six fields must be there. %s skips blanks and cannot read an empty field, which is why
       an empty key or text is written as '-'. The cipher text stays as it is, so damaged pairs
       reach the decoder unchanged. */
    if (sscanf(line, "%63s %7s %3s %127s %127s %127s", name, use, fallback, key_hex, text_hex,
               cipher) != 6) {
      fprintf(stderr, "known answers: cannot read '%s'\n", line);
      ++failures;
      continue;
    }
    if (strcmp(use, "encode") == 0) continue;
    /* A vector with a letter in this column holds only where the fallback key starts with that
       letter; '-' means that it holds with any fallback key. */
    if (strcmp(fallback, "-") != 0 && fallback[0] != varnok_fallback_key()[0]) continue;
    key_length = hex_field(key_hex, key, sizeof key);
    text_length = hex_field(text_hex, text, sizeof text);
    CHECK(key_length != (size_t)-1 && text_length != (size_t)-1);
    if (key_length == (size_t)-1 || text_length == (size_t)-1) continue;
    ++vectors;
    /* The length is compared before the bytes, so memcmp reads only what the decoder wrote. */
    if (decode(cipher, key, key_length, out, &length, NULL) != VARNOK_OK || length != text_length ||
        memcmp(out, text, text_length) != 0) {
      fprintf(stderr, "known answer %s: decoding '%s' gave something else\n", name, cipher);
      ++failures;
    }
  }
  fclose(file);
  /* A file with no usable vector would otherwise pass without testing anything. */
  CHECK(vectors > 0);
}

static void round_trip_with_zero_bytes(void) {
  /* The lengths 5 and 3 are given in the calls, since strlen would stop at the first zero byte and
     see one character in each. The cipher text is then 2 + 2 * 5 = 12 characters. */
  const char text[] = "a\0b\0c";
  const char key[] = "k\0y";
  char cipher[64];
  char back[64];
  size_t cipher_length = 0;
  size_t back_length = 0;
  CHECK(varnok_encode(text, 5, key, 3, cipher, sizeof cipher, &cipher_length) == VARNOK_OK);
  CHECK(cipher_length == 12);
  for (size_t i = 0; i < cipher_length; ++i) CHECK(strchr("0123456789ABCDEF", cipher[i]) != NULL);
  CHECK(varnok_decode(cipher, cipher_length, key, 3, back, sizeof back, &back_length, NULL) ==
        VARNOK_OK);
  /* The zero bytes come back as 255. The literal is cut after each \xFF because a hex escape runs
     on through further hex digits and would swallow the b or c. */
  CHECK(back_length == 5 && memcmp(back,
                                   "a\xFF"
                                   "b\xFF"
                                   "c",
                                   5) == 0);
}

static void lengths(void) {
  size_t length = 0;
  CHECK(varnok_encoded_length(0, &length) == VARNOK_OK && length == 2);
  CHECK(varnok_encoded_length(7, &length) == VARNOK_OK && length == 16);
  length = 5;
  /* Worked out without care, 2 + 2 * (SIZE_MAX / 2) wraps round to 0, which would pass for a tiny
     length. */
  CHECK(varnok_encoded_length(SIZE_MAX / 2, &length) == VARNOK_OUT_OF_MEMORY);
  CHECK(varnok_encoded_length(1, NULL) == VARNOK_INVALID_ARGUMENT);
  /* Pairs of cipher length and text length. Beyond the seed pair a leftover character is dropped,
     so 5 gives 1, except that 3 characters also give 1. Lengths below 2 must not underflow. */
  static const size_t decoded[][2] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 1}, {6, 2}};
  for (size_t i = 0; i < sizeof decoded / sizeof decoded[0]; ++i) {
    CHECK(varnok_decoded_length(decoded[i][0], &length) == VARNOK_OK && length == decoded[i][1]);
  }
  CHECK(varnok_decoded_length(SIZE_MAX, &length) == VARNOK_OK && length == (SIZE_MAX - 2) / 2);
  /* One limit for every result: the largest object. */
  CHECK(varnok_encoded_length((VARNOK_MAX_LENGTH - 2) / 2, &length) == VARNOK_OK &&
        length == VARNOK_MAX_LENGTH - 1);
  /* One byte more adds two characters, from VARNOK_MAX_LENGTH - 1 to one above the limit. */
  CHECK(varnok_encoded_length((VARNOK_MAX_LENGTH - 2) / 2 + 1, &length) == VARNOK_OUT_OF_MEMORY);
  /* The rekeyed length is that of encoding the decoded text again. At the limit this is
     VARNOK_MAX_LENGTH - 1 and fits; for SIZE_MAX it is SIZE_MAX - 1, which a size_t holds but the
     limit does not allow. */
  CHECK(varnok_rekeyed_length(VARNOK_MAX_LENGTH, &length) == VARNOK_OK);
  CHECK(varnok_rekeyed_length(SIZE_MAX, &length) == VARNOK_OUT_OF_MEMORY);
}

static void buffer_too_small(void) {
  char out[8];
  memset(out, '#', sizeof out);
  size_t length = 0;
  /* Asking with no buffer at all gives the length needed. */
  CHECK(varnok_encode("abc", 3, "", 0, NULL, 0, &length) == VARNOK_BUFFER_TOO_SMALL);
  /* 2 for the seed pair and 2 * 3 for the bytes. A caller can therefore ask first, allocate and
     then call again. */
  CHECK(length == 8);
  CHECK(varnok_encode("abc", 3, "", 0, out, 7, &length) == VARNOK_BUFFER_TOO_SMALL);
  /* Eight characters decode to (8 - 2) / 2 = 3 bytes, one more than the room given. */
  CHECK(varnok_decode("00100317", 8, "", 0, out, 2, &length, NULL) == VARNOK_BUFFER_TOO_SMALL);
  CHECK(length == 3);
  CHECK(memcmp(out, "########", 8) == 0);
  /* The empty text needs no buffer. */
  CHECK(varnok_decode("7F", 2, "", 0, NULL, 0, &length, NULL) == VARNOK_OK && length == 0);
}

/* The first two characters, or fewer if the text is shorter, must be readable as a number. When
   they are not, the call hands them back in the pair, and the message is made from that pair alone
   in a second call. */
static void unreadable_seed_pair(void) {
  static const struct {
    const char* cipher;
    size_t length;
    const char* message;
  } cases[] = {
      {"ZZ0317", 6, "'$ZZ' is not a valid integer value"},
      {"", 0, "'$' is not a valid integer value"},
      {"G", 1, "'$G' is not a valid integer value"},
      {"-1", 2, "'$-1' is not a valid integer value"},
      /* Shown escaped: no control code reaches a terminal or a log. */
      {"\x1B[31m", 5, "'$\\x1B[' is not a valid integer value"},
      {"\\\n00", 4, "'$\\\\\\x0A' is not a valid integer value"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char out[16];
    memset(out, '#', sizeof out);
    size_t length = 0;
    /* Filled with values no case gives, so a pair the call failed to set would show. */
    varnok_seed_pair pair = {{'?', '?'}, 99};
    CHECK(varnok_decode(cases[i].cipher, cases[i].length, "k", 1, out, sizeof out, &length,
                        &pair) == VARNOK_UNREADABLE_SEED_PAIR);
    CHECK(out[0] == '#');
    CHECK(pair.length == (cases[i].length < 2 ? cases[i].length : 2));
    CHECK(memcmp(pair.bytes, cases[i].cipher, pair.length) == 0);
    char message[VARNOK_SEED_PAIR_MESSAGE_SIZE];
    CHECK(varnok_seed_pair_message(&pair, message, sizeof message, &length) == VARNOK_OK);
    CHECK(strcmp(message, cases[i].message) == 0 && length == strlen(cases[i].message));
    /* The room equals the message's length, which leaves none for the terminator, so it is one too
       small. */
    CHECK(varnok_seed_pair_message(&pair, message, length, &length) == VARNOK_BUFFER_TOO_SMALL);
  }
  /* A zero byte in the pair is kept. */
  varnok_seed_pair pair;
  /* The missing length pointer is reported ahead of the bad seed pair. The pair is not read after
     this call, only after the next one. */
  CHECK(varnok_decode("\0Z00", 4, "", 0, NULL, 0, NULL, &pair) == VARNOK_INVALID_ARGUMENT);
  size_t length = 0;
  char out[4];
  CHECK(varnok_decode("\0Z00", 4, "", 0, out, sizeof out, &length, &pair) ==
        VARNOK_UNREADABLE_SEED_PAIR);
  CHECK(pair.length == 2 && pair.bytes[0] == '\0' && pair.bytes[1] == 'Z');
  /* ... and its message is whole, the zero byte escaped. */
  char message[VARNOK_SEED_PAIR_MESSAGE_SIZE];
  CHECK(varnok_seed_pair_message(&pair, message, sizeof message, &length) == VARNOK_OK);
  /* The zero byte takes four characters as \x00: 2 for the quote and dollar sign, 4, 1 for Z, 1
     for the closing quote and 29 for the rest make 37. */
  CHECK(strcmp(message, "'$\\x00Z' is not a valid integer value") == 0 && length == 37);
  /* The longest message fits VARNOK_SEED_PAIR_MESSAGE_SIZE exactly. */
  const varnok_seed_pair widest = {{'\x80', '\xFF'}, 2};
  CHECK(varnok_seed_pair_message(&widest, message, sizeof message, &length) == VARNOK_OK);
  /* Two escaped bytes take 8 characters, so the message has 2 + 8 + 1 + 29 = 40, and 41 with its
     terminator. */
  CHECK(length + 1 == sizeof message);
}

/* A null pointer is refused when its length is not 0. The calls that take a length pointer also
   need that pointer, even where the other arguments are good. */
static void invalid_arguments(void) {
  char out[16];
  size_t length = 0;
  CHECK(varnok_encode(NULL, 1, "", 0, out, sizeof out, &length) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_encode("a", 1, NULL, 1, out, sizeof out, &length) == VARNOK_INVALID_ARGUMENT);
  /* Null with room 4 is a mistake, unlike null with room 0, which asks for the length needed. */
  CHECK(varnok_encode("a", 1, "", 0, NULL, 4, &length) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_encode("a", 1, "", 0, out, sizeof out, NULL) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_decode(NULL, 2, "", 0, out, sizeof out, &length, NULL) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_seed_pair_message(NULL, out, sizeof out, &length) == VARNOK_INVALID_ARGUMENT);
  /* The pair holds two bytes, so a length of 3 would lead the message past its end. */
  const varnok_seed_pair too_long = {{'0', '0'}, 3};
  CHECK(varnok_seed_pair_message(&too_long, out, sizeof out, &length) == VARNOK_INVALID_ARGUMENT);
  /* NULL is the empty text and the empty key. */
  CHECK(varnok_encode(NULL, 0, NULL, 0, out, sizeof out, &length) == VARNOK_OK && length == 2);
}

static void version_and_messages(void) {
  /* The header gives the macros and the linked library the functions, so a header paired with
     another build of the library shows up here. */
  CHECK(varnok_version_number() == VARNOK_VERSION_NUMBER);
  CHECK(strcmp(varnok_version_string(), VARNOK_VERSION_STRING) == 0);
  CHECK(strcmp(VARNOK_VERSION_STRING, EXPECTED_VERSION) == 0);
  CHECK(strlen(varnok_fallback_key()) == 9);
  CHECK(strcmp(varnok_status_message(VARNOK_BUFFER_TOO_SMALL), "buffer too small") == 0);
  CHECK(strcmp(varnok_status_message(VARNOK_OUT_OF_MEMORY), "Out of memory") == 0);
  CHECK(strcmp(varnok_status_message((varnok_status)77), "unknown status") == 0);
  CHECK(strcmp(varnok_status_message(VARNOK_NOT_CANONICAL), "cipher text is not canonical") == 0);
  /* Relies on the statuses being numbered without gaps from VARNOK_OK. A status numbered above
     VARNOK_NOT_CANONICAL is not reached by this loop. */
  for (int s = VARNOK_OK; s <= VARNOK_NOT_CANONICAL; ++s) {
    CHECK(strcmp(varnok_status_message((varnok_status)s), "unknown status") != 0);
  }
}

/* Cuts `cipher` into pieces of `piece` characters and decodes them. */
static varnok_status decode_in_pieces(varnok_decoder* decoder, const char* cipher, size_t length,
                                      size_t piece, char* out, size_t* out_length,
                                      varnok_seed_pair* pair) {
  size_t written = 0;
  size_t n = 0;
  /* Starting again lets one decoder serve text after text, also after one that failed. Each call
     below is offered 64 bytes behind what is already written, so `out` must be that much larger
     than the text. */
  varnok_status status = varnok_decoder_start(decoder);
  for (size_t at = 0; status == VARNOK_OK && at < length; at += piece) {
    /* The last piece may be shorter: 28 characters in pieces of 5 are five pieces of 5 and one of
       3. */
    const size_t count = length - at < piece ? length - at : piece;
    status = varnok_decoder_update(decoder, cipher + at, count, out + written, 64, &n, pair);
    written += n;
  }
  /* Finish runs only when each piece was taken. It judges what stays open until the end, such as a
     seed pair cut short. */
  if (status == VARNOK_OK) status = varnok_decoder_finish(decoder, out + written, 64, &n, pair);
  *out_length = written + n;
  return status;
}

static void streaming(void) {
  varnok_decoder* decoder = NULL;
  CHECK(varnok_decoder_new("secret", 6, &decoder) == VARNOK_OK && decoder != NULL);
  static const char cipher[] = "5A99886D1827C82BCE73AE5DF62F";
  /* sizeof counts the terminator, so the sizes run from 1 to 29. With 1 each pair is split between
     two updates, with 28 the text goes in at once, and 29 is longer than the text. */
  for (size_t piece = 1; piece <= sizeof cipher; ++piece) {
    char out[128];
    size_t length = 0;
    CHECK(decode_in_pieces(decoder, cipher, sizeof cipher - 1, piece, out, &length, NULL) ==
          VARNOK_OK);
    CHECK(length == 13 && memcmp(out, "Hello, world!", 13) == 0);
  }
  /* The seed pair error as soon as the pair is in, or at the end. */
  varnok_seed_pair pair = {{0, 0}, 0};
  char out[128];
  size_t length = 0;
  /* One character could still become a pair, so this error comes from finish. In the next check
     the second character completes "0Z" and the update itself fails, before the last two are
     handed over. */
  CHECK(decode_in_pieces(decoder, "Z", 1, 1, out, &length, &pair) == VARNOK_UNREADABLE_SEED_PAIR);
  CHECK(pair.length == 1 && pair.bytes[0] == 'Z');
  CHECK(decode_in_pieces(decoder, "0ZZZ", 4, 1, out, &length, &pair) ==
        VARNOK_UNREADABLE_SEED_PAIR);
  CHECK(pair.length == 2 && memcmp(pair.bytes, "0Z", 2) == 0);
  CHECK(decode_in_pieces(decoder, "", 0, 1, out, &length, &pair) == VARNOK_UNREADABLE_SEED_PAIR);
  /* The three-character case is complete only at the end. */
  CHECK(decode_in_pieces(decoder, "001", 3, 1, out, &length, NULL) == VARNOK_OK);
  CHECK(length == 1);
  CHECK(varnok_decoder_start(decoder) == VARNOK_OK);
  CHECK(varnok_decoder_update(decoder, "00100317", 8, out, 3, &length, NULL) ==
        VARNOK_BUFFER_TOO_SMALL);
  /* An update asks for half the characters it is given, 8 / 2 = 4, although these decode to only 3
     bytes. Callers should size their buffers by that bound. */
  CHECK(length == 4);
  /* Finish may have a byte to write, as with the three-character text above, so it is refused when
     there is no room. */
  CHECK(varnok_decoder_finish(decoder, out, 0, &length, NULL) == VARNOK_BUFFER_TOO_SMALL);
  CHECK(varnok_decoder_free(decoder) == VARNOK_OK);
  CHECK(varnok_decoder_free(NULL) == VARNOK_OK);

  /* Encoding in pieces, then decoding whole. */
  varnok_encoder* encoder = NULL;
  CHECK(varnok_encoder_new("k", 1, &encoder) == VARNOK_OK);
  CHECK(varnok_encoder_update(encoder, "x", 1, out, sizeof out, &length) ==
        VARNOK_INVALID_ARGUMENT); /* not started */
  char encoded[64];
  size_t total = 0;
  /* Start writes the seed pair, so it needs room for 2 characters. Refused for lack of room, it
     can simply be called again. */
  CHECK(varnok_encoder_start(encoder, encoded, 1, &length) == VARNOK_BUFFER_TOO_SMALL);
  CHECK(varnok_encoder_start(encoder, encoded, sizeof encoded, &length) == VARNOK_OK);
  total += length;
  static const char* pieces[] = {"Hel", "", "lo", ", world!"};
  /* The pieces make 13 bytes, so the total is 2 + 2 * 13 = 28. The empty piece is accepted and
     adds nothing. */
  for (size_t i = 0; i < 4; ++i) {
    CHECK(varnok_encoder_update(encoder, pieces[i], strlen(pieces[i]), encoded + total,
                                sizeof encoded - total, &length) == VARNOK_OK);
    CHECK(length == 2 * strlen(pieces[i]));
    total += length;
  }
  /* This aims at the start of `encoded`. Had the refused call written anything, it would have
     spoiled the seed pair and the decoding that follows. */
  CHECK(varnok_encoder_update(encoder, "abc", 3, encoded, 5, &length) == VARNOK_BUFFER_TOO_SMALL);
  CHECK(length == 6);
  CHECK(varnok_decode(encoded, total, "k", 1, out, sizeof out, &length, NULL) == VARNOK_OK);
  CHECK(length == 13 && memcmp(out, "Hello, world!", 13) == 0);
  CHECK(varnok_encoder_free(encoder) == VARNOK_OK);

  /* A failed creation sets the handle to NULL, so the freed encoder's old pointer does not linger
     in it. */
  CHECK(varnok_encoder_new(NULL, 1, &encoder) == VARNOK_INVALID_ARGUMENT && encoder == NULL);
  CHECK(varnok_decoder_new("k", 1, NULL) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_decoder_start(NULL) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_encoder_start(NULL, out, sizeof out, &length) == VARNOK_INVALID_ARGUMENT);
}

/* The findings' words and the strict message for `cipher`. */
static int says(const char* cipher, size_t length, const char* words) {
  /* Gives 1 only if the check, the findings' text and the strict message all succeed and agree
     with `words`. The fixed beginning of the strict message is 30 characters long, and the words
     must follow it exactly. */
  varnok_findings found;
  char text[VARNOK_FINDINGS_TEXT_SIZE];
  char message[VARNOK_NOT_CANONICAL_MESSAGE_SIZE];
  size_t n = 0;
  if (varnok_check(cipher, length, &found) != VARNOK_OK) return 0;
  if (varnok_findings_text(&found, text, sizeof text, &n) != VARNOK_OK) return 0;
  if (strcmp(text, words) != 0 || n != strlen(words)) return 0;
  if (varnok_not_canonical_message(&found, message, sizeof message, &n) != VARNOK_OK) return 0;
  return strncmp(message, "cipher text is not canonical: ", 30) == 0 &&
         strcmp(message + 30, words) == 0;
}

static void check_and_strict_decode(void) {
  /* Lengths are passed by hand because one of these texts contains zero bytes. Positions in the
     findings count from 1: in the last text the pairs are 00, GG, 11 and two zero bytes, so the
     bad pairs start at characters 3 and 7. */
  CHECK(says("5A99886D1827C82BCE73AE5DF62F", 28, "canonical"));
  CHECK(says("5ad152dd", 8, "lowercase digits"));
  CHECK(says("001", 3, "odd length"));
  CHECK(says("", 0, "empty (no seed pair)"));
  CHECK(says("ZZ00", 4, "unreadable seed pair"));
  CHECK(says("00GG11\0\0", 8,
             "2 pairs not hexadecimal, the first at character 3; 2 zero bytes, the first at "
             "character 7"));
  varnok_findings found;
  CHECK(varnok_check("0a1", 3, &found) == VARNOK_OK);
  /* The seed pair 0a is readable but lowercase, and the lone 1 makes the length odd without
     counting as a pair that is not hexadecimal. */
  CHECK(found.length == 3 && !found.canonical && found.odd_length && found.lowercase &&
        !found.unreadable_seed && found.not_hex_pairs == 0 && found.zero_bytes == 0);
  CHECK(varnok_check(NULL, 1, &found) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_check("00", 2, NULL) == VARNOK_INVALID_ARGUMENT);
  char text[8];
  size_t n = 0;
  CHECK(varnok_findings_text(&found, text, sizeof text, &n) == VARNOK_BUFFER_TOO_SMALL);
  /* `found` still holds the findings for "0a1": the refused calls in between left them alone. The
     text needs 28 characters, and the length needed is reported although only 8 fit. */
  CHECK(n == strlen("odd length; lowercase digits"));

  /* Strict: canonical cipher text decodes as without strictness... */
  char out[64];
  memset(out, '#', sizeof out);
  varnok_seed_pair pair = {{0, 0}, 0};
  CHECK(varnok_decode_strict("5A99886D1827C82BCE73AE5DF62F", 28, "secret", 6, out, sizeof out, &n,
                             &pair, &found) == VARNOK_OK);
  CHECK(n == 13 && memcmp(out, "Hello, world!", 13) == 0);
  /* ... anything else fails with its findings and writes nothing ... */
  memset(out, '#', sizeof out);
  CHECK(varnok_decode_strict("5a36be98f15dc90e531e22bd44ef", 28, "secret", 6, out, sizeof out, &n,
                             &pair, &found) == VARNOK_NOT_CANONICAL);
  CHECK(found.lowercase && !found.canonical && out[0] == '#');
  /* The findings pointer may be null when the caller wants only the status. The same three
     characters decode without complaint when not strict. */
  CHECK(varnok_decode_strict("001", 3, "", 0, out, sizeof out, &n, &pair, NULL) ==
        VARNOK_NOT_CANONICAL);
  /* ... except an unreadable seed pair, which is the seed pair's error. */
  CHECK(varnok_decode_strict("zz00", 4, "", 0, out, sizeof out, &n, &pair, &found) ==
        VARNOK_UNREADABLE_SEED_PAIR);
  CHECK(pair.length == 2 && memcmp(pair.bytes, "zz", 2) == 0);
  CHECK(varnok_decode_strict("001003", 6, "", 0, out, 1, &n, &pair, &found) ==
        VARNOK_BUFFER_TOO_SMALL);
  /* The room is checked for the whole text: 2 bytes are needed and 1 is there. */
  CHECK(n == 2);

  /* A strict decoder judges the whole cipher text: from the piece where a
   * fault shows on nothing is written, and the end fails with the whole
   * text's findings. The key q, named so that every fallback key gives
   * "ab". */
  varnok_decoder* decoder = NULL;
  CHECK(varnok_decoder_new_strict("q", 1, &decoder) == VARNOK_OK);
  CHECK(varnok_decoder_start(decoder) == VARNOK_OK);
  CHECK(varnok_decoder_update(decoder, "001003", 6, out, sizeof out, &n, &pair) == VARNOK_OK);
  CHECK(n == 2 && memcmp(out, "ab", 2) == 0);
  CHECK(varnok_decoder_update(decoder, "17", 2, out, sizeof out, &n, &pair) == VARNOK_OK);
  CHECK(varnok_decoder_update(decoder, "0a", 2, out, sizeof out, &n, &pair) == VARNOK_OK);
  /* The lowercase digit is a fault, so no byte comes out, yet the update still succeeds. The
     verdict waits for finish, and a caller must not take a successful update as approval. */
  CHECK(n == 0);
  CHECK(varnok_decoder_update(decoder, "1G", 2, out, sizeof out, &n, &pair) == VARNOK_OK);
  CHECK(n == 0);
  CHECK(varnok_decoder_finish(decoder, out, sizeof out, &n, &pair) == VARNOK_NOT_CANONICAL);
  CHECK(varnok_decoder_findings(decoder, &found) == VARNOK_OK);
  /* The length covers all pieces, 6 + 2 + 2 + 2 = 12, including those after the first fault. Only
     1G counts as not hexadecimal, since 0a is merely lowercase. */
  CHECK(found.lowercase && found.length == 12 && found.not_hex_pairs == 1);
  /* Finish ends the text even when it reports a fault, so a second one needs a new start. The
     findings can still be read in between. */
  CHECK(varnok_decoder_finish(decoder, out, sizeof out, &n, &pair) == VARNOK_INVALID_ARGUMENT);
  /* An odd length shows at the end. */
  CHECK(varnok_decoder_start(decoder) == VARNOK_OK);
  CHECK(varnok_decoder_update(decoder, "001", 3, out, sizeof out, &n, &pair) == VARNOK_OK);
  CHECK(varnok_decoder_finish(decoder, out, sizeof out, &n, &pair) == VARNOK_NOT_CANONICAL);
  CHECK(varnok_decoder_findings(decoder, &found) == VARNOK_OK && found.odd_length);
  CHECK(varnok_decoder_free(decoder) == VARNOK_OK);
  CHECK(varnok_decoder_findings(NULL, &found) == VARNOK_INVALID_ARGUMENT);

  /* The checker in pieces gives what the whole gives. */
  varnok_checker* checker = NULL;
  CHECK(varnok_checker_new(&checker) == VARNOK_OK && checker != NULL);
  CHECK(varnok_checker_start(checker) == VARNOK_OK);
  /* The bad pair GG is split between two updates with an empty one in the middle, so the checker
     has to carry its first half over. */
  CHECK(varnok_checker_update(checker, "00G", 3) == VARNOK_OK);
  CHECK(varnok_checker_update(checker, "", 0) == VARNOK_OK);
  CHECK(varnok_checker_update(checker, "G1a", 3) == VARNOK_OK);
  varnok_findings whole;
  CHECK(varnok_checker_finish(checker, &found) == VARNOK_OK);
  CHECK(varnok_check("00GG1a", 6, &whole) == VARNOK_OK);
  CHECK(memcmp(&found, &whole, sizeof found) == 0);
  CHECK(found.not_hex_pairs == 1 && found.first_not_hex_pair_at == 3 && found.lowercase);
  CHECK(varnok_checker_update(NULL, "00", 2) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_checker_free(checker) == VARNOK_OK);
  CHECK(varnok_checker_free(NULL) == VARNOK_OK);
}

static void rekey(void) {
  static const char cipher[] = "5A99886D1827C82BCE73AE5DF62F";
  size_t length = 0;
  CHECK(varnok_rekeyed_length(28, &length) == VARNOK_OK && length == 28);
  /* Three characters decode to 1 byte, and encoding that again takes 2 + 2 * 1 = 4. An odd cipher
     text can thus grow by a character when rekeyed. */
  CHECK(varnok_rekeyed_length(3, &length) == VARNOK_OK && length == 4);
  CHECK(varnok_rekeyed_length(0, &length) == VARNOK_OK && length == 2);
  char out[64];
  char text[64];
  size_t n = 0;
  varnok_seed_pair pair = {{0, 0}, 0};
  CHECK(varnok_rekey(cipher, 28, "secret", 6, "other", 5, out, sizeof out, &length, &pair) ==
        VARNOK_OK);
  CHECK(length == 28);
  /* Rekeying is proved by decoding under the new key alone: the text comes back without the old
     one. */
  CHECK(varnok_decode(out, length, "other", 5, text, sizeof text, &n, NULL) == VARNOK_OK);
  CHECK(n == 13 && memcmp(text, "Hello, world!", 13) == 0);
  /* Lenient reading, as decoding: the lowercase cipher text rekeys too. */
  CHECK(varnok_rekey("5a36be98f15dc90e531e22bd44ef", 28, "secret", 6, "", 0, out, sizeof out,
                     &length, &pair) == VARNOK_OK);
  CHECK(varnok_decode(out, length, "", 0, text, sizeof text, &n, NULL) == VARNOK_OK);
  CHECK(n == 13 && memcmp(text, "Hello, world!", 13) == 0);
  varnok_findings found;
  CHECK(varnok_rekey_strict("5a36be98f15dc90e531e22bd44ef", 28, "secret", 6, "", 0, out, sizeof out,
                            &length, &pair, &found) == VARNOK_NOT_CANONICAL);
  CHECK(found.lowercase);
  CHECK(varnok_rekey_strict(cipher, 28, "secret", 6, "", 0, out, sizeof out, &length, &pair,
                            &found) == VARNOK_OK);
  /* Earlier calls have written to `out`, so it is filled again before checking that the failed
     call leaves it untouched. */
  memset(out, '#', sizeof out);
  CHECK(varnok_rekey("G", 1, "a", 1, "b", 1, out, sizeof out, &length, &pair) ==
        VARNOK_UNREADABLE_SEED_PAIR);
  CHECK(pair.length == 1 && pair.bytes[0] == 'G' && out[0] == '#');
  CHECK(varnok_rekey(cipher, 28, "secret", 6, "", 0, out, 27, &length, &pair) ==
        VARNOK_BUFFER_TOO_SMALL);
  CHECK(length == 28);
  CHECK(varnok_rekey(cipher, 28, NULL, 6, "", 0, out, sizeof out, &length, &pair) ==
        VARNOK_INVALID_ARGUMENT);

  /* In pieces of every size, strict, and decoded under the new key. */
  varnok_rekeyer* rekeyer = NULL;
  CHECK(varnok_rekeyer_new_strict("secret", 6, "new", 3, &rekeyer) == VARNOK_OK);
  CHECK(varnok_rekeyer_update(rekeyer, cipher, 2, out, sizeof out, &n, &pair) ==
        VARNOK_INVALID_ARGUMENT); /* not started */
  /* One rekeyer is started anew for each size. The output is gathered at `written`, and each call
     is told the room that is left, so a wrong count would show in the total of 28. */
  for (size_t piece = 1; piece <= 28; ++piece) {
    size_t written = 0;
    varnok_status status = varnok_rekeyer_start(rekeyer);
    for (size_t at = 0; status == VARNOK_OK && at < 28; at += piece) {
      const size_t count = 28 - at < piece ? 28 - at : piece;
      status = varnok_rekeyer_update(rekeyer, cipher + at, count, out + written,
                                     sizeof out - written, &n, &pair);
      written += n;
    }
    CHECK(status == VARNOK_OK);
    CHECK(varnok_rekeyer_finish(rekeyer, out + written, sizeof out - written, &n, &pair) ==
          VARNOK_OK);
    written += n;
    CHECK(written == 28);
    CHECK(varnok_decode(out, written, "new", 3, text, sizeof text, &n, NULL) == VARNOK_OK);
    CHECK(n == 13 && memcmp(text, "Hello, world!", 13) == 0);
  }
  /* Nothing is written before the old seed pair is read. */
  CHECK(varnok_rekeyer_start(rekeyer) == VARNOK_OK);
  CHECK(varnok_rekeyer_update(rekeyer, "5", 1, out, sizeof out, &n, &pair) == VARNOK_OK && n == 0);
  CHECK(varnok_rekeyer_update(rekeyer, "X", 1, out, sizeof out, &n, &pair) ==
        VARNOK_UNREADABLE_SEED_PAIR);
  /* The 5 came with the update before, so the error's pair is put together across two calls. */
  CHECK(pair.length == 2 && memcmp(pair.bytes, "5X", 2) == 0);
  CHECK(varnok_rekeyer_start(rekeyer) == VARNOK_OK);
  CHECK(varnok_rekeyer_update(rekeyer, "0010", 4, out, 3, &n, &pair) == VARNOK_BUFFER_TOO_SMALL);
  /* The room asked for is the 4 characters given and 2 more, even though the decoded text would
     not need that much. */
  CHECK(n == 6);
  CHECK(varnok_rekeyer_update(rekeyer, "001", 3, out, sizeof out, &n, &pair) == VARNOK_OK);
  /* Refused for lack of room, finish does not end the text: the same call with more room goes
     through to the verdict on the odd length. After a verdict, by contrast, a new start is needed. */
  CHECK(varnok_rekeyer_finish(rekeyer, out, 3, &n, &pair) == VARNOK_BUFFER_TOO_SMALL && n == 4);
  CHECK(varnok_rekeyer_finish(rekeyer, out, sizeof out, &n, &pair) == VARNOK_NOT_CANONICAL);
  CHECK(varnok_rekeyer_findings(rekeyer, &found) == VARNOK_OK && found.odd_length);
  CHECK(varnok_rekeyer_free(rekeyer) == VARNOK_OK);
  CHECK(varnok_rekeyer_free(NULL) == VARNOK_OK);
  CHECK(varnok_rekeyer_new("a", 1, NULL, 1, &rekeyer) == VARNOK_INVALID_ARGUMENT && !rekeyer);
}

/* A page of single bytes (every byte its own character), a page where
 * 0xE0 starts three-byte characters, and one whose ASCII 'A' is 0xC1. */
static varnok_page_read read_page(void* context, const char* bytes, size_t length,
                                  uint32_t* code_point) {
  /* The context points to the number of the page to play, 0, 1 or 2. At least one byte must be
     given, since the first is read at once. */
  const int kind = *(const int*)context;
  /* Read as unsigned, because a plain char may be negative and would then never equal 0xE0. */
  const unsigned char lead = (unsigned char)bytes[0];
  /* Comes before the length test so that 0xE0 is incomplete with one byte and with two alike,
     which is what makes its characters too long. */
  if (kind == 1 && lead == 0xE0) return VARNOK_PAGE_INCOMPLETE;
  if (length != 1) return VARNOK_PAGE_INVALID;
  *code_point = kind == 2 && lead == 0x41 ? 0xC1 : lead;
  return VARNOK_PAGE_ONE_CHARACTER;
}

/* Says yes for each character, so the two refusals below come from what read_page answers. */
static int ascii_as_itself(void* context, char ascii) {
  (void)context;
  (void)ascii;
  return 1;
}

static void code_pages(void) {
  /* Indexed by the page number, so the order must match the kinds in read_page. */
  static const varnok_code_page_verdict expected[] = {VARNOK_CODE_PAGE_USABLE,
                                                      VARNOK_CODE_PAGE_CHARACTERS_TOO_LONG,
                                                      VARNOK_CODE_PAGE_ASCII_NOT_SINGLE_BYTES};
  for (int kind = 0; kind < 3; ++kind) {
    const varnok_code_page_converter page = {&kind, read_page, ascii_as_itself, 0};
    varnok_code_page_verdict verdict = VARNOK_CODE_PAGE_USABLE;
    CHECK(varnok_judge_code_page(&page, &verdict) == VARNOK_OK);
    CHECK(verdict == expected[kind]);
  }
  /* A converter without its reading function cannot be judged and is an invalid argument, not an
     unusable page. */
  const varnok_code_page_converter no_decode = {NULL, NULL, ascii_as_itself, 0};
  varnok_code_page_verdict verdict;
  CHECK(varnok_judge_code_page(&no_decode, &verdict) == VARNOK_INVALID_ARGUMENT);

  char message[256];
  size_t length = 0;
  CHECK(varnok_code_page_refusal("utf-8", 5, VARNOK_CODE_PAGE_CHARACTERS_TOO_LONG, message,
                                 sizeof message, &length) == VARNOK_OK);
  CHECK(strcmp(message,
               "code page 'utf-8' cannot be used: some of its characters take more than two "
               "bytes; use a code page in which ASCII is ASCII and characters take one or two "
               "bytes, such as cp1252 or cp932") == 0);
  CHECK(length == strlen(message));
  CHECK(varnok_code_page_refusal("x\x1B", 2, VARNOK_CODE_PAGE_ASCII_NOT_SINGLE_BYTES, message, 20,
                                 &length) == VARNOK_BUFFER_TOO_SMALL);
  CHECK(varnok_code_page_refusal("x\x1B", 2, VARNOK_CODE_PAGE_ASCII_NOT_SINGLE_BYTES, message,
                                 sizeof message, &length) == VARNOK_OK);
  /* The name's escape byte appears as four characters, which makes this beginning 39 long. Only
     that much is compared, not the wording after it. */
  CHECK(strncmp(message, "code page 'x\\x1B' cannot be used: ASCII", 39) == 0);
  /* A usable page has no refusal to word, so asking for one is an error. */
  CHECK(varnok_code_page_refusal("a", 1, VARNOK_CODE_PAGE_USABLE, message, sizeof message,
                                 &length) == VARNOK_INVALID_ARGUMENT);
}

/* The library's own tables: Windows' conversions, errors that say where. */
static void code_page_tables(void) {
  /* Decoding goes from the page's bytes to UTF-8 and encoding goes back. Only one page is open at
     a time, and each is freed before the handle is used for the next. */
  varnok_code_page* page = NULL;
  char out[64];
  char message[128];
  size_t length = 0;
  unsigned number = 0;
  varnok_code_page_error error;
  CHECK(varnok_code_page_open("Windows-1252", 12, &page) == VARNOK_OK);
  CHECK(varnok_code_page_number(page, &number) == VARNOK_OK && number == 1252);
  /* 0x81 is U+0081 in Windows' cp1252. */
  CHECK(varnok_code_page_decode(page,
                                "A\x81"
                                "B",
                                3, out, sizeof out, &length, NULL) == VARNOK_OK &&
        length == 4 &&
        memcmp(out,
               "A\xC2\x81"
               "B",
               4) == 0);
  /* Seven bytes of UTF-8 make four characters, and each takes one byte in this page; the euro
     sign, three bytes in UTF-8, becomes 0x80. */
  CHECK(varnok_code_page_encode(page,
                                "A\xC2\x81"
                                "B\xE2\x82\xAC",
                                7, out, sizeof out, &length, NULL) == VARNOK_OK &&
        length == 4 &&
        memcmp(out,
               "A\x81"
               "B\x80",
               4) == 0);
  /* The room for 1 byte is too small as well, but the character without an equivalent is what gets
     reported. More room would not help the caller. */
  CHECK(varnok_code_page_encode(page, "ab\xE3\x81\x82", 5, out, 1, &length, NULL) ==
        VARNOK_NOT_CONVERTIBLE);
  CHECK(varnok_code_page_encode(page, "ab\xE3\x81\x82", 5, out, sizeof out, &length, &error) ==
            VARNOK_NOT_CONVERTIBLE &&
        error.failure == VARNOK_CODE_PAGE_NO_EQUIVALENT && error.offset == 2 &&
        error.code_point == 0x3042);
  /* The error counts the offset from 0 and the message counts bytes from 1, so offset 2 reads as
     byte 3. The page is named as it was when opened. */
  CHECK(varnok_code_page_error_message(page, &error, message, sizeof message, &length) ==
            VARNOK_OK &&
        strcmp(message, "character U+3042 at byte 3 has no Windows-1252 equivalent") == 0);
  CHECK(varnok_code_page_encode(page, "abc", 3, out, 2, &length, NULL) == VARNOK_BUFFER_TOO_SMALL &&
        length == 3);
  CHECK(varnok_code_page_free(page) == VARNOK_OK);

  CHECK(varnok_code_page_open("cp932", 5, &page) == VARNOK_OK);
  /* 0x82 0xA0 is one character, and the second 0x82 starts another that never ends. The error
     points at that lead byte, offset 3. */
  CHECK(varnok_code_page_decode(page, "a\x82\xA0\x82", 4, out, sizeof out, &length, &error) ==
            VARNOK_NOT_CONVERTIBLE &&
        error.failure == VARNOK_CODE_PAGE_INCOMPLETE && error.offset == 3 && error.byte == 0x82);
  CHECK(
      varnok_code_page_error_message(page, &error, message, sizeof message, &length) == VARNOK_OK &&
      strcmp(message, "decoded text ends in an incomplete cp932 character at byte 4 (0x82)") == 0);
  CHECK(varnok_code_page_free(page) == VARNOK_OK);

  CHECK(varnok_code_page_open("klingon", 7, &page) == VARNOK_UNKNOWN_CODE_PAGE);
  CHECK(varnok_code_page_name_message("klingon", 7, message, sizeof message, &length) ==
            VARNOK_OK &&
        strcmp(message, "unknown code page 'klingon' (names such as cp1252, cp932 or 1252)") == 0);
  CHECK(varnok_code_page_open("utf-8", 5, &page) == VARNOK_UNKNOWN_CODE_PAGE);
  /* For a name that is known the call succeeds with an empty message, so the length tells whether
     there is anything to show. */
  CHECK(varnok_code_page_name_message("cp1252", 6, message, sizeof message, &length) == VARNOK_OK &&
        length == 0);
  CHECK(varnok_code_page_open(NULL, 1, &page) == VARNOK_INVALID_ARGUMENT);
  CHECK(varnok_code_page_free(NULL) == VARNOK_OK);
}

int main(void) {
  known_answers();
  round_trip_with_zero_bytes();
  lengths();
  buffer_too_small();
  unreadable_seed_pair();
  invalid_arguments();
  version_and_messages();
  check_and_strict_decode();
  rekey();
  code_pages();
  code_page_tables();
  streaming();
  /* The count itself would not do as the exit status: POSIX systems keep only its low 8 bits, and
     256 failures would look like success. */
  if (failures != 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  puts("capi_test: all checks passed");
  return 0;
}
