// One item of 16 MiB, whole and among others.
import assert from "node:assert/strict";
import { test } from "node:test";

import { varnok } from "./support.mjs";

const SIZE = 16 << 20;

test("a 16 MiB text encodes and decodes back, as bytes and as a string", () => {
  const text = new Uint8Array(SIZE);
  for (let i = 0; i < SIZE; ++i) text[i] = 1 + ((i * 131) % 255);
  const key = new TextEncoder().encode("a key for a long text");
  const cipher = varnok.encode(text, key);
  assert.equal(cipher.length, 2 + 2 * SIZE);
  assert.equal(varnok.check(cipher), null);
  const back = varnok.decode(cipher, key);
  assert.equal(back.length, SIZE);
  assert.ok(Buffer.from(back).equals(Buffer.from(text)));
  const asText = varnok.decode(new TextEncoder().encode(cipher), key, { encoding: "windows-1252" });
  assert.equal(asText.length, SIZE);
  // Between short items, and damaged in the middle: one bad pair repeats the
  // value before it, so only two bytes change.
  const damaged = `${cipher.slice(0, SIZE)}ZZ${cipher.slice(SIZE + 2)}`;
  const [a, b, c] = varnok.decodeMany(["00100317", damaged, "ZZ"], key, { errors: "null" });
  assert.equal(a.length, 3);
  assert.equal(c, null);
  let differ = 0;
  for (let i = 0; i < SIZE; ++i) if (b[i] !== text[i]) ++differ;
  assert.ok(differ >= 1 && differ <= 2, `${differ} bytes differ`);
  assert.equal(varnok.check(damaged), `1 pair not hexadecimal, at character ${SIZE + 1}`);
  const moved = varnok.rekey(cipher, key, new Uint8Array());
  assert.ok(Buffer.from(varnok.decode(moved, new Uint8Array())).equals(Buffer.from(text)));
});
