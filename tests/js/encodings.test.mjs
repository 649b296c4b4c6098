// Strings through WHATWG encodings: decoded by TextDecoder, encoded through
// tables inverted from it, the same code-page rule as the tool and the
// Python module, and nothing ever replaced.
import assert from "node:assert/strict";
import { test } from "node:test";

import { hex, toHex, varnok } from "./support.mjs";

const key = Uint8Array.of(0x6b);
const roundTrip = (text, encoding, k = key) =>
  varnok.decode(varnok.encode(text, k, { encoding }), k, { encoding });
// What decoding gives a text's bytes: its bytes as the encoding writes them.
const bytesOf = (text, encoding) => varnok.decode(varnok.encode(text, key, { encoding }), key);

test("windows-1252: every byte 01-FF, the five Windows leaves to C1 controls included", () => {
  const all = Uint8Array.from({ length: 255 }, (_, i) => i + 1);
  const text = varnok.decode(varnok.encode(all, key), key, { encoding: "windows-1252" });
  assert.equal(text.length, 255);
  // 81, 8D, 8F, 90 and 9D are U+0081, U+008D, U+008F, U+0090 and U+009D, as
  // Windows' MultiByteToWideChar reads code page 1252; the others of 80-9F
  // are the typographic characters.
  for (const b of [0x81, 0x8d, 0x8f, 0x90, 0x9d]) assert.equal(text.charCodeAt(b - 1), b);
  assert.equal(text[0x80 - 1], "€");
  assert.equal(text[0x9f - 1], "Ÿ");
  assert.equal(toHex(bytesOf(text, "windows-1252")), toHex(all));
  assert.equal(toHex(bytesOf("\x81\x8d\x8f\x90\x9d", "windows-1252")), "818D8F909D");
  assert.equal(roundTrip("Grüße, naïve café €5", "windows-1252"), "Grüße, naïve café €5");
});

test("shift_jis: double-byte text both ways, the standard rows chosen for repeats", () => {
  const text = "日本語のテキスト、ｶﾀｶﾅ、ＡＢＣ";
  assert.equal(roundTrip(text, "shift_jis"), text);
  assert.equal(varnok.decode(varnok.encode(text, "鍵", { encoding: "shift_jis" }), "鍵",
                             { encoding: "shift_jis" }), text);
  assert.equal(toHex(bytesOf("日本", "shift_jis")), "93FA967B");
  assert.equal(toHex(bytesOf("ｶ", "shift_jis")), "B6");
  // Characters that two rows hold are written as Windows and WHATWG's
  // encoder write them: ∵ from the JIS row, Ⅰ from NEC's row 13, 纊 from the
  // IBM extensions, not the NEC-selected copies in rows ED and EE.
  assert.equal(toHex(bytesOf("∵", "shift_jis")), "81E6");
  assert.equal(toHex(bytesOf("Ⅰ", "shift_jis")), "8754");
  assert.equal(toHex(bytesOf("纊", "shift_jis")), "FA5C");
  // Every ASCII byte is itself, control characters included.
  const ascii = Uint8Array.from({ length: 127 }, (_, i) => i + 1);
  const asText = varnok.decode(varnok.encode(ascii, key), key, { encoding: "shift_jis" });
  assert.equal(asText, String.fromCharCode(...ascii));
  assert.equal(toHex(bytesOf(asText, "shift_jis")), toHex(ascii));
  // A lead byte at the end of the text is not a character.
  assert.throws(() => varnok.decode(varnok.encode(hex("41E6"), key), key, { encoding: "shift_jis" }),
                { name: "RangeError", message: /not valid shift_jis/ });
});

test("characters the encoding cannot hold exactly are errors, never replaced", () => {
  const cases = [
    ["windows-1252", "price 日", /character U\+65E5 at character 7 has no windows-1252 equivalent/],
    ["windows-1252", "Ω", /U\+03A9/],
    // WHATWG's own encoder writes ¥ and ‾ as 5C and 7E, which read back as \ and ~.
    ["shift_jis", "¥", /U\+00A5/],
    ["shift_jis", "‾", /U\+203E/],
    ["shift_jis", "\ud83d\ude00", /U\+1F600/],
    ["windows-1252", "\ud800", /U\+D800/],
  ];
  for (const [encoding, text, message] of cases) {
    assert.throws(() => varnok.encode(text, key, { encoding }), { name: "RangeError", message });
    assert.throws(() => varnok.encode(Uint8Array.of(1), text, { encoding }),
                  { name: "RangeError", message: /^key: / });
    assert.deepEqual(varnok.encodeMany([text, "ok"], key, { encoding, errors: "null" })
                       .map((c) => c === null), [true, false]);
  }
  // A decoded byte that the encoding leaves undefined: D2 in windows-1253.
  const cipher = varnok.encode(Uint8Array.of(0x41, 0xd2), key);
  assert.throws(() => varnok.decode(cipher, key, { encoding: "windows-1253" }),
                { name: "RangeError", message: /not valid windows-1253/ });
  assert.deepEqual(varnok.decodeMany([cipher], key, { encoding: "windows-1253", errors: "null" }),
                   [null]);
});

test("encodings outside the code-page rule are refused, with the core's one message", () => {
  for (const [encoding, why] of [
    ["utf-8", "some of its characters take more than two bytes"],
    ["gb18030", "some of its characters take more than two bytes"],
    ["euc-jp", "some of its characters take more than two bytes"],
    ["utf-16le", "ASCII characters are not single bytes of their own"],
    ["utf-16be", "ASCII characters are not single bytes of their own"],
    ["iso-2022-jp", "ASCII characters are not single bytes of their own"],
  ]) {
    assert.throws(() => varnok.encode("x", key, { encoding }), {
      name: "RangeError",
      message: `code page '${encoding}' cannot be used: ${why}; use a code page in which ASCII ` +
               "is ASCII and characters take one or two bytes, such as cp1252 or cp932",
    });
  }
  for (const encoding of ["windows-1251", "koi8-r", "iso-8859-7", "euc-kr", "big5", "windows-874"]) {
    assert.equal(typeof varnok.encode("x", key, { encoding }), "string", encoding);
  }
  assert.equal(roundTrip("Привет", "windows-1251"), "Привет");
  assert.equal(roundTrip("안녕하세요", "euc-kr"), "안녕하세요");
  assert.equal(roundTrip("中文測試", "big5"), "中文測試");
});

test("cipher text given as a string through an encoding", () => {
  const cipher = varnok.encode("Straße", "Schlüssel", { encoding: "windows-1252" });
  assert.equal(varnok.decode(cipher, "Schlüssel", { encoding: "windows-1252" }), "Straße");
  // Damaged by a character past ASCII: converted, so it reads as a bad pair.
  const damaged = `${cipher.slice(0, 4)}é${cipher.slice(5)}`;
  assert.equal(typeof varnok.decode(damaged, "Schlüssel", { encoding: "windows-1252" }), "string");
  assert.match(varnok.check(damaged, { encoding: "windows-1252" }), /not hexadecimal/);
  assert.equal(varnok.rekey(cipher, "Schlüssel", "neu", { encoding: "windows-1252" }).length,
               cipher.length);
});
