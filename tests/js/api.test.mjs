// The package's rules: arguments and options, errors and missing items, the
// error classes and messages, and what it exports.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { bytes, packageDir, toHex, varnok } from "./support.mjs";

const key = bytes("key");
const empty = new Uint8Array();

test("exports: FALLBACK_KEY, version, and nothing but the API", () => {
  assert.ok(varnok.FALLBACK_KEY instanceof Uint8Array);
  assert.match(Buffer.from(varnok.FALLBACK_KEY).toString("latin1"), /^[a-z]{9}$/);
  const pkg = JSON.parse(readFileSync(join(packageDir, "package.json"), "utf8"));
  assert.equal(varnok.version, pkg.version);
  assert.deepEqual(Object.keys(varnok).sort(), [
    "ConvertError", "FALLBACK_KEY", "NotCanonicalError", "check", "checkMany", "decode",
    "decodeMany", "encode", "encodeMany", "ready", "rekey", "rekeyMany", "version"]);
  // An empty key is the fallback key, of which the first letter counts.
  const text = bytes("some text");
  const cipher = varnok.encode(text, empty);
  assert.equal(toHex(varnok.decode(cipher, varnok.FALLBACK_KEY.subarray(0, 1))), toHex(text));
});

test("encode: a fresh seed a call, uppercase pairs, 2 + 2m characters", () => {
  const text = bytes("the same text");
  const ciphers = new Set(varnok.encodeMany(Array(200).fill(text), key));
  assert.ok(ciphers.size > 100, `${ciphers.size} different cipher texts of 200`);
  for (const c of ciphers) assert.match(c, /^(?:[0-9A-F]{2}){14}$/);
  assert.match(varnok.encode(empty, key), /^[0-9A-F]{2}$/);
});

test("ConvertError: its class, name, message and seedPair, as given", () => {
  const cases = [
    ["ZZ", "ZZ", "'$ZZ' is not a valid integer value"],
    ["", "", "'$' is not a valid integer value"],
    ["G", "G", "'$G' is not a valid integer value"],
    [" 1AB", " 1", "'$ 1' is not a valid integer value"],
    ["\x1b[31m", "\x1b[", "'$\\x1B[' is not a valid integer value"],
    ["\\\\00", "\\\\", "'$\\\\\\\\' is not a valid integer value"],
  ];
  for (const [cipher, pair, message] of cases) {
    for (const given of [cipher, bytes(cipher)]) {
      assert.throws(() => varnok.decode(given, key), (error) => {
        assert.ok(error instanceof varnok.ConvertError);
        assert.ok(error instanceof Error);
        assert.equal(error.name, "ConvertError");
        assert.equal(error.message, message);
        assert.deepEqual(error.seedPair, typeof given === "string" ? pair : bytes(pair));
        assert.equal(error.index, undefined);
        return true;
      });
    }
  }
  // A pair with a byte past ASCII, and one with a zero byte in it.
  assert.throws(() => varnok.decode(Uint8Array.of(0xe9, 0x41), key),
                { message: "'$\\xE9A' is not a valid integer value" });
  assert.throws(() => varnok.decode(Uint8Array.of(0x00, 0x41), key),
                { message: "'$\\x00A' is not a valid integer value" });
  assert.throws(() => varnok.rekey("ZZ00", key, key), varnok.ConvertError);
});

test("strings need an encoding, for texts and keys; cipher text as a string is ASCII", () => {
  const says = { name: "TypeError", message: /pass options\.encoding/ };
  assert.throws(() => varnok.encode("text", key), says);
  assert.throws(() => varnok.encode(bytes("text"), "key"), { ...says, message: /^key is a string/ });
  assert.throws(() => varnok.decode("00100317", "key"), says);
  assert.throws(() => varnok.rekey("00100317", key, "new"), { message: /^new key is a string/ });
  assert.throws(() => varnok.encodeMany(["text"], key), says);
  assert.equal(varnok.decode("00100317", empty, { encoding: "windows-1252" }).length, 3);
  assert.throws(() => varnok.decode("00é0", key), { name: "RangeError", message: /not ASCII/ });
  for (const wrong of [3, {}, [1, 2], new Uint16Array(2), null, undefined]) {
    assert.throws(() => varnok.encode(wrong, key), TypeError);
    assert.throws(() => varnok.encode(empty, wrong), TypeError);
    assert.throws(() => varnok.decode(wrong, key), TypeError);
  }
});

test("options: known names and values only", () => {
  assert.throws(() => varnok.encode(empty, key, { codepage: "cp1252" }),
                { name: "TypeError", message: /unknown option 'codepage'/ });
  assert.throws(() => varnok.encode(empty, key, { errors: "null" }), TypeError);
  assert.throws(() => varnok.encode(empty, key, "windows-1252"), TypeError);
  assert.throws(() => varnok.decodeMany([], key, { errors: "ignore" }),
                { name: "RangeError", message: 'errors must be "throw" or "null", not "ignore"' });
  assert.throws(() => varnok.encode("x", key, { encoding: "klingon" }),
                { name: "RangeError", message: /unknown code page 'klingon'/ });
  assert.throws(() => varnok.decodeMany(5, key), { name: "TypeError", message: /iterable/ });
  // Values that are not strings, named in the message, not a conversion's
  // own TypeError.
  for (const [value, shown] of [[Symbol("x"), "Symbol(x)"], [5n, "5n"], [5, "5"], [null, "null"]]) {
    assert.throws(() => varnok.decodeMany([], key, { errors: value }),
                  { name: "TypeError", message: `errors must be "throw" or "null", not ${shown}` });
    assert.throws(() => varnok.decode("00", key, { strict: value }),
                  { name: "TypeError", message: `options.strict must be true or false, not ${shown}` });
  }
  assert.throws(() => varnok.rekeyMany([], key, key, { findings: "yes" }),
                { name: "TypeError", message: 'options.findings must be true or false, not "yes"' });
  assert.throws(() => varnok.encode(empty, key, { findings: true }), /unknown option 'findings'/);
  assert.throws(() => varnok.check("00", { strict: true }), /unknown option 'strict'/);
});

test("*Many: a string is one value, not an iterable of items", () => {
  // A string would be walked a character at a time, each a failing item.
  const cipher = varnok.encode(bytes("some text"), key);
  const calls = [
    ["texts", () => varnok.encodeMany("some text", key, { encoding: "windows-1252" })],
    ["ciphers", () => varnok.decodeMany(cipher, key, { errors: "null" })],
    ["ciphers", () => varnok.rekeyMany(cipher, key, key)],
    ["ciphers", () => varnok.checkMany(new String(cipher))],
  ];
  for (const [name, call] of calls) {
    assert.throws(call, { name: "TypeError", message: new RegExp(`^${name} must be an iterable of items, not a string`) });
  }
  assert.equal(varnok.decodeMany([cipher], key).length, 1);
});

test("*Many: any iterable, missing items give null, errors in place or thrown in order", () => {
  const items = ["00100317", "ZZ", null, bytes("00100317"), 3.5, "é0", undefined, ""];
  const got = varnok.decodeMany(items, empty, { errors: "null" });
  assert.deepEqual(got.map((r) => (r === null ? null : Buffer.from(r).toString())),
                   ["abc", null, null, "abc", null, null, null, null]);
  // An unreadable item with room for text leaves its neighbours whole.
  assert.deepEqual(varnok.decodeMany(["00100317", "ZZ100317", "00100317"], empty, { errors: "null" })
                     .map((r) => r && Buffer.from(r).toString()), ["abc", null, "abc"]);
  // Missing items are null under "throw" too; the first failing item is
  // thrown, its place in `index`, whatever kind its error is.
  assert.deepEqual(varnok.decodeMany([null, "00100317", undefined], empty).map((r) => r && r.length),
                   [null, 3, null]);
  assert.throws(() => varnok.decodeMany(items, empty),
                (e) => e instanceof varnok.ConvertError && e.index === 1);
  assert.throws(() => varnok.decodeMany(["00", 3.5, "ZZ"], empty),
                (e) => e instanceof TypeError && e.index === 1);
  assert.throws(() => varnok.decodeMany(["00", "é0", "ZZ"], empty),
                (e) => e instanceof RangeError && e.index === 1);
  // Past a batch: the failing item is found where it is.
  const many = Array(40000).fill("00100317");
  many[33333] = "Q0";
  assert.throws(() => varnok.decodeMany(many, empty), (e) => e.index === 33333);
  assert.equal(varnok.decodeMany(many, empty, { errors: "null" }).filter((r) => r === null).length, 1);
  function* generate() {
    yield bytes("one");
    yield null;
    yield bytes("two");
  }
  const encoded = varnok.encodeMany(generate(), key);
  assert.equal(encoded[1], null);
  assert.deepEqual(varnok.decodeMany(new Set(encoded.filter(Boolean)), key).map((b) => Buffer.from(b).toString()),
                   ["one", "two"]);
  assert.deepEqual(varnok.encodeMany([], key), []);
  assert.deepEqual(varnok.encodeMany(["a", null, "日"], key, { encoding: "windows-1252", errors: "null" })
                     .map((c) => c === null), [false, true, true]);
  assert.deepEqual(varnok.rekeyMany(["ZZ", null, "00100317"], empty, key, { errors: "null" })
                     .map((c) => c === null), [true, true, false]);
  // A failure is its Error, never null: null is what a canonical item gives.
  const checked = varnok.checkMany(["", null, "0010031", "00100317", 7, "\u00e9A", "e9"],
                                   { errors: "null" });
  assert.deepEqual(checked.slice(0, 4), ["empty (no seed pair)", null, "odd length", null]);
  assert.ok(checked[4] instanceof TypeError);
  assert.ok(checked[5] instanceof RangeError && /not ASCII/.test(checked[5].message));
  assert.equal(checked[6], "lowercase digits");
  assert.throws(() => varnok.check("\u00e9A"), { name: "RangeError", message: checked[5].message });
  assert.throws(() => varnok.checkMany(["00", 7]), (e) => e instanceof TypeError && e.index === 1);
});

test("check: null when canonical, else the core's words", () => {
  assert.equal(varnok.check("00100317"), null);
  assert.equal(varnok.check(""), "empty (no seed pair)");
  assert.equal(varnok.check("ZZ00"), "unreadable seed pair");
  assert.equal(varnok.check("00100317A"), "odd length");
  assert.equal(varnok.check("00100317".toLowerCase() + "ab"), "lowercase digits");
  assert.equal(varnok.check("0010ZZ17"), "1 pair not hexadecimal, at character 5");
  assert.equal(varnok.check(Uint8Array.of(0x30, 0x30, 0x31, 0x00)),
               "1 pair not hexadecimal, at character 3; 1 zero byte, at character 4");
});

test("decode is lenient as the core is; results are fresh values", () => {
  assert.equal(Buffer.from(varnok.decode("00100317", empty)).toString(), "abc");
  assert.equal(Buffer.from(varnok.decode("0010031", empty)).toString(), "ab");
  assert.equal(varnok.decode("00", empty).length, 0);
  assert.equal(varnok.decode("00", empty, { encoding: "windows-1252" }), "");
  const [a, b] = varnok.decodeMany(["00100317", "00100317"], empty);
  a[0] = 0;
  assert.equal(b[0], 0x61);
});
