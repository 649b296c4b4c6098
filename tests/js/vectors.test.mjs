// The shared known answers through the package, one call at a time and in
// one *Many call.
import assert from "node:assert/strict";
import { test } from "node:test";

import { encodeWithSeed, knownAnswers, toHex, varnok } from "./support.mjs";

const rows = knownAnswers();
const decodes = rows.filter((r) => r.use === "decode" || r.use === "both");
const encodes = rows.filter((r) => r.use === "encode" || r.use === "both");

test("each decode vector, as a string and as bytes", () => {
  for (const { name, key, text, cipher } of decodes) {
    assert.equal(toHex(varnok.decode(cipher, key)), toHex(text), name);
    assert.equal(toHex(varnok.decode(new TextEncoder().encode(cipher), key)), toHex(text), name);
  }
});

test("each encode vector, under its seed", () => {
  for (const { name, key, text, cipher } of encodes) {
    assert.equal(encodeWithSeed(text, key, cipher.slice(0, 2)), cipher, name);
  }
});

test("decodeMany of the vectors that share a key", () => {
  const byKey = Map.groupBy
    ? Map.groupBy(decodes, (r) => toHex(r.key))
    : decodes.reduce((m, r) => m.set(toHex(r.key), [...(m.get(toHex(r.key)) ?? []), r]), new Map());
  for (const group of byKey.values()) {
    const got = varnok.decodeMany(group.map((r) => r.cipher), group[0].key);
    assert.deepEqual(got.map(toHex), group.map((r) => toHex(r.text)));
  }
});

test("rekey of each decode vector decodes to its text with the new key", () => {
  const newKey = new TextEncoder().encode("another key");
  for (const { name, key, text, cipher } of decodes) {
    const moved = varnok.rekey(cipher, key, newKey);
    assert.equal(varnok.check(moved), null, name);
    assert.equal(toHex(varnok.decode(moved, newKey)), toHex(text), name);
  }
});
