// The package against the C++ core on the series of random cases that the
// core and the DLL are checked on: the dump program (VARNOK_DIFFERENTIAL_DUMP)
// gives each case's text, key, cipher text and the core's decoding.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";

import { bytes, knownAnswers, toHex, varnok } from "./support.mjs";

function readCases() {
  const dump = execFileSync(process.env.VARNOK_DIFFERENTIAL_DUMP, { maxBuffer: 1 << 30 });
  const cases = [];
  let at = 0;
  const field = () => {
    const n = dump.readUInt32LE(at);
    at += 4 + n;
    return new Uint8Array(dump.buffer, dump.byteOffset + at - n, n);
  };
  while (at < dump.length) {
    const [text, key, cipher, outcome, result] = [field(), field(), field(), field(), field()];
    cases.push({ text, key, cipher, ok: Buffer.from(outcome).toString() === "ok", result });
  }
  return cases;
}

const cases = readCases();
const latin1 = (b) => Buffer.from(b).toString("latin1");

// The message for an unreadable pair, control characters and bytes past
// ASCII escaped as \xHH and the backslash doubled.
function message(pair) {
  const shown = Array.from(pair, (b) => (b === 0x5c ? "\\\\" : b >= 0x20 && b < 0x7f
    ? String.fromCharCode(b) : `\\x${b.toString(16).toUpperCase().padStart(2, "0")}`)).join("");
  return `'$${shown}' is not a valid integer value`;
}

test("the series has its 100,000 cases", () => {
  assert.equal(cases.length, 100_000);
});

test("each case one call at a time: decode, its error, and an encode that decodes back", () => {
  for (const { text, key, cipher, ok, result } of cases) {
    if (ok) {
      assert.equal(toHex(varnok.decode(cipher, key)), toHex(result));
    } else {
      assert.throws(() => varnok.decode(cipher, key), (error) => {
        assert.ok(error instanceof varnok.ConvertError);
        assert.equal(toHex(error.seedPair), toHex(result));
        assert.equal(error.message, message(result));
        return true;
      });
    }
    const back = varnok.decode(varnok.encode(text, key), key);
    assert.equal(toHex(back), toHex(text.map((b) => (b === 0 ? 255 : b))));
  }
});

test("the cases that share a key through the *Many functions", () => {
  const shared = cases.filter((c) => c.key.length === 0);
  assert.ok(shared.length > 5000);
  const expected = shared.map((c) => (c.ok ? toHex(c.result) : null));
  const got = varnok.decodeMany(shared.map((c) => c.cipher), new Uint8Array(), { errors: "null" });
  assert.deepEqual(got.map((r) => (r === null ? null : toHex(r))), expected);
  // As strings where the cipher text is ASCII: the same.
  const ascii = shared.filter((c) => c.cipher.every((b) => b < 0x80));
  const asStrings = varnok.decodeMany(ascii.map((c) => latin1(c.cipher)), new Uint8Array(),
                                      { errors: "null" });
  assert.deepEqual(asStrings.map((r) => (r === null ? null : toHex(r))),
                   ascii.map((c) => (c.ok ? toHex(c.result) : null)));
  const texts = shared.map((c) => c.text);
  const encoded = varnok.encodeMany(texts, new Uint8Array());
  assert.deepEqual(varnok.decodeMany(encoded, new Uint8Array()).map(toHex),
                   texts.map((t) => toHex(t.map((b) => (b === 0 ? 255 : b)))));
  // Re-keyed and checked: canonical, and the same texts under the new key.
  const newKey = new TextEncoder().encode("new");
  const moved = varnok.rekeyMany(shared.map((c) => c.cipher), new Uint8Array(), newKey,
                                 { errors: "null" });
  assert.deepEqual(moved.map((m) => m === null), shared.map((c) => !c.ok));
  assert.ok(varnok.checkMany(moved.filter((m) => m !== null)).every((f) => f === null));
  assert.deepEqual(varnok.decodeMany(moved, newKey).map((r) => (r === null ? null : toHex(r))),
                   expected);
});

// A plain reference of the cipher, written from the format's rules, for the
// package's vector paths (decode blocks of 16 pairs, batch lanes of 16
// items) on inputs that step into and out of them: the core's own
// differential tests run natively and never reach the WebAssembly kernels.
const refDigit = (c) => (c >= 0x30 && c <= 0x39 ? c - 0x30 : c >= 0x41 && c <= 0x46 ? c - 0x37
  : c >= 0x61 && c <= 0x66 ? c - 0x57 : -1);

// One or two hex digits, a zero byte ending the pair early; -1 for anything else.
function refPair(cipher, at) {
  if (at >= cipher.length) return -1;
  const high = refDigit(cipher[at]);
  if (high < 0) return -1;
  if (at + 1 >= cipher.length || cipher[at + 1] === 0) return high;
  const low = refDigit(cipher[at + 1]);
  return low < 0 ? -1 : high * 16 + low;
}

const refKey = (key) => (key.length === 0 ? varnok.FALLBACK_KEY.subarray(0, 1) : key);

// The text, or null when the seed pair is unreadable. A lone seed pair is
// the empty text, three characters hold a one-digit pair, an odd last
// character is never read; an unreadable pair keeps the last readable value
// (0 before any), and a byte 0 comes out as 255.
function refDecode(cipher, key) {
  const seed = refPair(cipher.subarray(0, 2), 0);
  if (seed < 0) return null;
  const n = cipher.length;
  const count = n <= 2 ? 0 : n === 3 ? 1 : (n - 2) >> 1;
  const k = refKey(key);
  const out = new Uint8Array(count);
  let previous = seed;
  let current = 0;
  for (let i = 0; i < count; ++i) {
    const value = refPair(n === 3 ? Uint8Array.of(cipher[2], 0) : cipher, n === 3 ? 0 : 2 + 2 * i);
    if (value >= 0) current = value;
    const t = k[i % k.length] ^ current;
    const byte = (t > previous ? t - previous : t + 255 - previous) & 0xff;
    out[i] = byte === 0 ? 255 : byte;
    previous = current;
  }
  return out;
}

function refEncode(text, key, seed) {
  const k = refKey(key);
  let value = seed;
  const values = [seed];
  for (let i = 0; i < text.length; ++i) {
    value = ((value + text[i]) % 255) ^ k[i % k.length];
    values.push(value);
  }
  return toHex(values);
}

let refState = 7;
const refRandom = (n) => {
  refState = (Math.imul(refState, 1103515245) + 12345) >>> 0;
  return Math.floor((refState / 2 ** 32) * n);
};
const randomBytes = (n, low = 0) => Uint8Array.from({ length: n }, () => low + refRandom(256 - low));
const refKeys = [new Uint8Array(), bytes("k"), bytes("key"), randomBytes(16, 1), randomBytes(17),
                 randomBytes(40)];
const ascii = (text) => Uint8Array.from(text, (c) => c.charCodeAt(0));

// The package's decodings of `ciphers`, one call each and in one batch, as
// the reference gives them (null: the seed pair is unreadable).
function expectDecodedAsReference(ciphers, key, what) {
  const expected = ciphers.map((c) => {
    const r = refDecode(c, key);
    return r === null ? null : toHex(r);
  });
  ciphers.forEach((c, i) => {
    if (expected[i] === null) {
      assert.throws(() => varnok.decode(c, key), varnok.ConvertError, `${what}: item ${i}`);
    } else {
      assert.equal(toHex(varnok.decode(c, key)), expected[i], `${what}: item ${i}`);
    }
  });
  const many = varnok.decodeMany(ciphers, key, { errors: "null" });
  assert.deepEqual(many.map((r) => (r === null ? null : toHex(r))), expected, `${what}: decodeMany`);
}

test("the reference agrees with the known answers", () => {
  for (const row of knownAnswers()) {
    const cipher = ascii(row.cipher);
    if (row.use === "encode" || row.use === "both") {
      assert.equal(refEncode(row.text, row.key, refPair(cipher, 0)), row.cipher, row.name);
    }
    if (row.use === "decode" || row.use === "both") {
      assert.equal(toHex(refDecode(cipher, row.key)), toHex(row.text), row.name);
    }
  }
});

test("every length 0..80 and a few long ones, encoded and decoded as the reference does", () => {
  const lengths = [...Array(81).keys(), 255, 256, 257, 1000, 4099, 65536 + 7];
  for (const key of refKeys) {
    const texts = lengths.map((n) => randomBytes(n));
    // A byte 0 encodes as 255 does; one call at a time without it, so
    // that the warning comes once a key.
    const one = texts.map((t) => varnok.encode(t.map((b) => (b === 0 ? 255 : b)), key));
    const many = varnok.encodeMany(texts, key);
    for (const [i, text] of texts.entries()) {
      for (const cipher of [one[i], many[i]]) {
        assert.equal(cipher, refEncode(text, key, parseInt(cipher.slice(0, 2), 16)),
                     `length ${text.length}, key of ${key.length}`);
      }
    }
    expectDecodedAsReference(many.map(ascii), key, `key of ${key.length}`);
    expectDecodedAsReference(many.map((c) => ascii(c.toLowerCase())), key, "lowercase");
    // Odd lengths: the last character is never read.
    expectDecodedAsReference(many.map((c) => ascii(`${c}7`)), key, "odd length");
  }
});

test("each pair of a short item damaged in turn, in one call and in the batch lanes", () => {
  const damage = [[0x47, 0x30], [0x30, 0x47], [0x20, 0x20], [0x00, 0x41], [0x41, 0x00],
                  [0x00, 0x00], [0x2d, 0x31], [0x78, 0x31], [0xc1, 0x41], [0x41, 0xff],
                  [0x61, 0x66], [0x3a, 0x40], [0x2f, 0x67]];
  for (const key of [refKeys[0], refKeys[2], refKeys[5]]) {
    const ciphers = [];
    for (let length = 0; length <= 70; ++length) {
      const clean = ascii(varnok.encode(randomBytes(length, 1), key));
      for (let pair = 0; pair <= length; ++pair) {
        for (const [a, b] of damage) {
          const c = clean.slice();
          c[2 * pair] = a;
          c[2 * pair + 1] = b;
          ciphers.push(c);
        }
      }
    }
    expectDecodedAsReference(ciphers, key, `damaged pairs, key of ${key.length}`);
  }
});

test("runs of garbage of every length at every place of a long item", () => {
  const key = refKeys[3];
  const clean = ascii(varnok.encode(randomBytes(300, 1), key));
  const ciphers = [];
  for (let run = 1; run <= 70; ++run) {
    for (let at = 2; at + run <= clean.length; at += 1 + refRandom(23)) {
      const c = clean.slice();
      for (let i = 0; i < run; ++i) c[at + i] = refRandom(256);
      ciphers.push(c);
    }
  }
  expectDecodedAsReference(ciphers, key, "runs of garbage");
  // Long ones: garbage longer than many blocks, right after the seed and
  // mid-text, zero bytes scattered, every other pair lowercase.
  const big = ascii(varnok.encode(randomBytes(200_000, 1), key));
  const afterSeed = big.slice();
  afterSeed.fill(0x5a, 2, 5000);
  const middle = big.slice();
  for (let i = 100_001; i < 160_000; ++i) middle[i] = refRandom(256);
  const zeros = big.slice();
  for (let i = 2; i < zeros.length; i += 1 + refRandom(2000)) zeros[i] = 0;
  const mixed = big.slice();
  for (let i = 2; i < mixed.length; i += 4) {
    mixed[i] |= 0x20 * (mixed[i] >= 0x41 ? 1 : 0);
  }
  expectDecodedAsReference([afterSeed, middle, zeros, mixed, big.subarray(0, 99_999)], key,
                           "long damaged items");
});
