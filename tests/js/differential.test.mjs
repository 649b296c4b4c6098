// The package against the C++ core on the series of random cases that the
// core and the DLL are checked on: the dump program (VARNOK_DIFFERENTIAL_DUMP)
// gives each case's text, key, cipher text and the core's decoding.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";

import { toHex, varnok } from "./support.mjs";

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
