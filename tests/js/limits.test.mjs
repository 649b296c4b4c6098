// Results longer than the platform holds: a RangeError that names the
// limit, thrown before the work starts, never an abort of the process.
import assert from "node:assert/strict";
import { constants } from "node:buffer";
import { freemem } from "node:os";
import { test } from "node:test";

import { varnok } from "./support.mjs";

const MAX = constants.MAX_STRING_LENGTH;
const key = Uint8Array.of(1);
const GiB = 2 ** 30;

// Skips a test whose buffers this machine cannot spare now.
const spare = (bytes) =>
  freemem() >= bytes ? false : `needs ${Math.ceil(bytes / 2 ** 20)} MiB free, ${Math.floor(freemem() / 2 ** 20)} MiB are`;

test("encode: a cipher text longer than the longest string is a RangeError", { skip: spare(GiB) }, () => {
  // One byte more than the longest text whose cipher text (2 + 2n characters) fits.
  const longest = (MAX - 2) / 2;
  const text = new Uint8Array(Math.floor(longest) + 1);
  const says = new RegExp(`^text of ${text.length} bytes is too long: its cipher text would be ` +
                          `${2 + 2 * text.length} characters, and the longest string this platform ` +
                          `holds is ${MAX} characters$`);
  assert.throws(() => varnok.encode(text, key), { name: "RangeError", message: says });
  // In a batch it is that item's error, its neighbours encoded.
  const got = varnok.encodeMany([Uint8Array.of(7), text, Uint8Array.of(8)], key, { errors: "null" });
  assert.deepEqual(got.map((c) => c === null), [false, true, false]);
  assert.throws(() => varnok.encodeMany([Uint8Array.of(7), text], key), (e) => e.index === 1 && says.test(e.message));
});

test("decode to a string, rekey, and the module's memory: RangeErrors that name their limits",
     { skip: spare(3 * GiB) }, () => {
  // 1.5 GiB of cipher text: its text (0.75 GiB) is longer than a string
  // holds, its re-keyed form too, and decoding it to bytes needs more than
  // the module's 2 GiB of memory.
  const cipher = new Uint8Array(1.5 * GiB).fill(0x30);
  const decoded = (cipher.length - 2) / 2;
  for (const encoding of ["windows-1252", "shift_jis", "big5"]) {
    assert.throws(() => varnok.decode(cipher, key, { encoding }), {
      name: "RangeError",
      message: `cipher text of ${cipher.length} characters is too long to decode to a string: its ` +
               `text would be ${decoded} bytes, and the longest string this platform holds is ` +
               `${MAX} characters; decode it without options.encoding, to bytes`,
    });
  }
  assert.throws(() => varnok.rekey(cipher, key, key), {
    name: "RangeError",
    message: `cipher text of ${cipher.length} characters is too long to re-key: the new cipher ` +
             `text would be ${2 + 2 * decoded} characters, and the longest string this platform ` +
             `holds is ${MAX} characters`,
  });
  assert.throws(() => varnok.decode(cipher, key), {
    name: "RangeError",
    message: new RegExp(`^cipher text of ${cipher.length} bytes is too long: its work needs \\d+ bytes ` +
                        "of the WebAssembly module's memory, which holds at most 2147483648 bytes \\(2 GiB\\)$"),
  });
  // The module is whole after it: the next call works.
  assert.equal(varnok.decode("00100317", new Uint8Array()).length, 3);
});

test("a text of more characters than a JavaScript array holds decodes whole", { skip: spare(3 * GiB) }, () => {
  // shift_jis decodes through the package's own table, a character at a
  // time: 140 million of them pass V8's array limit (2 ** 27 elements).
  const size = 140e6;
  const cipher = varnok.encode(new Uint8Array(size).fill(0x61), key);
  const text = varnok.decode(cipher, key, { encoding: "shift_jis" });
  assert.equal(text.length, size);
  assert.match(text.slice(-3), /^a{3}$/);
});
