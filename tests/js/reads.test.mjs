// What a read may repair and what strictness refuses: the strict option of
// decode and rekey, the findings option that reports each repair, and the
// warning (or, under strict, the refusal) for a text byte 0 at encode time.
import assert from "node:assert/strict";
import { test } from "node:test";

import { bytes, toHex, varnok } from "./support.mjs";

const key = bytes("key");
const good = varnok.encode(bytes("Hello, world"), key);
// Each cipher text that a lenient read repairs, as the core's check words it.
const repaired = [
  good.slice(0, -1),                                   // odd length
  good.slice(0, 2) + good.slice(2).toLowerCase(),      // lowercase digits
  `${good.slice(0, 6)}ZZ${good.slice(8)}`,             // a pair not hexadecimal
  `${good}  `,                                         // trailing spaces, as CHAR(n) pads
  Uint8Array.from(bytes(good.slice(0, 4) + "0" + good.slice(5)), (b, i) => (i === 4 ? 0 : b)),
];

const asHex = (r) => (typeof r === "string" ? r : toHex(r));

test("strict: decode and rekey refuse what a lenient read would repair, with the core's words", () => {
  for (const cipher of repaired) {
    const words = varnok.check(cipher);
    assert.notEqual(words, null);
    const refusal = (error) => {
      assert.ok(error instanceof varnok.NotCanonicalError);
      assert.equal(error.name, "NotCanonicalError");
      assert.equal(error.message, `cipher text is not canonical: ${words}`);
      assert.equal(error.findings, words);
      return true;
    };
    assert.throws(() => varnok.decode(cipher, key, { strict: true }), refusal);
    assert.throws(() => varnok.rekey(cipher, key, key, { strict: true }), refusal);
    assert.throws(() => varnok.decodeMany([good, cipher], key, { strict: true }),
                  (e) => refusal(e) && e.index === 1);
    assert.deepEqual(varnok.rekeyMany([cipher, null, good], key, key, { strict: true, errors: "null" })
                       .map((c) => c === null), [true, true, false]);
    // Lenient by default and with strict: false, as before.
    assert.equal(asHex(varnok.decode(cipher, key, { strict: false })), asHex(varnok.decode(cipher, key)));
  }
  // Canonical cipher text reads the same; an unreadable seed pair stays a ConvertError.
  assert.equal(Buffer.from(varnok.decode(good, key, { strict: true })).toString(), "Hello, world");
  assert.equal(varnok.decode(good, key, { strict: true, encoding: "windows-1252" }), "Hello, world");
  assert.throws(() => varnok.decode("ZZ00", key, { strict: true }), varnok.ConvertError);
  assert.throws(() => varnok.rekey("", key, key, { strict: true }), varnok.ConvertError);
  // Past a batch: the refused item is found where it is.
  const many = Array(40000).fill(good);
  many[33333] = repaired[0];
  assert.throws(() => varnok.decodeMany(many, key, { strict: true }), (e) => e.index === 33333);
});

test("findings: each item read leniently says so; results are as without the option", () => {
  for (const cipher of repaired) {
    const words = varnok.check(cipher);
    const lenient = varnok.decode(cipher, key);
    const got = varnok.decode(cipher, key, { findings: true });
    assert.deepEqual(Object.keys(got).sort(), ["findings", "result"]);
    assert.equal(got.findings, `read leniently: ${words}`);
    assert.equal(toHex(got.result), toHex(lenient));
    const moved = varnok.rekey(cipher, key, key, { findings: true });
    assert.equal(moved.findings, `read leniently: ${words}`);
    assert.equal(toHex(varnok.decode(moved.result, key)), toHex(lenient));
  }
  assert.deepEqual(varnok.decode(good, key, { findings: true, encoding: "windows-1252" }),
                   { result: "Hello, world", findings: null });
  // Many: one finding an item, null for the canonical, the missing and the
  // failed, and a summary in the shared words.
  const items = [good, repaired[0], null, "ZZ", repaired[2], good];
  const many = varnok.decodeMany(items, key, { findings: true, errors: "null" });
  assert.deepEqual(many.findings, [null, "read leniently: odd length", null, null,
                                   `read leniently: ${varnok.check(repaired[2])}`, null]);
  assert.equal(many.summary, "2 items were read leniently");
  assert.deepEqual(many.results.map((r) => r && toHex(r)),
                   varnok.decodeMany(items, key, { errors: "null" }).map((r) => r && toHex(r)));
  assert.equal(varnok.rekeyMany([repaired[1], good], key, key, { findings: true }).summary,
               "1 item was read leniently");
  assert.deepEqual(varnok.decodeMany([good, null], key, { findings: true }),
                   { results: [varnok.decode(good, key), null], findings: [null, null], summary: null });
  // Past a batch, the repair is reported in its own place.
  const long = Array(40000).fill(good);
  long[33333] = repaired[3];
  const found = varnok.decodeMany(long, key, { findings: true }).findings;
  assert.deepEqual(found.flatMap((f, i) => (f === null ? [] : [i])), [33333]);
});

// The warnings the package emits while `run` runs (they are emitted on the
// next tick).
async function warningsOf(run) {
  const seen = [];
  const listen = (warning) => seen.push(warning);
  process.on("warning", listen);
  try {
    run();
    await new Promise((resolve) => setImmediate(resolve));
  } finally {
    process.off("warning", listen);
  }
  return seen.filter((w) => w.code === "VARNOK_BYTE_ZERO").map((w) => w.message);
}

test("byte 0 in a text: a warning at encode time, a refusal under strict", async () => {
  const says = (at) => `text holds byte 0 at byte ${at}; it will decode as 255`;
  const text = Uint8Array.of(0x41, 0x42, 0x00, 0x43, 0x00);
  let cipher;
  assert.deepEqual(await warningsOf(() => { cipher = varnok.encode(text, key); }), [says(3)]);
  assert.equal(toHex(varnok.decode(cipher, key)), "4142FF43FF");
  assert.deepEqual(await warningsOf(() => varnok.encode("\0x", "k", { encoding: "windows-1252" })),
                   [says(1)]);
  assert.deepEqual(await warningsOf(() => varnok.encode(bytes("no zero"), key)), []);
  // One warning a call, naming the first such item.
  assert.deepEqual(
    await warningsOf(() => varnok.encodeMany([bytes("a"), null, text, Uint8Array.of(0)], key)),
    [`texts[2]: ${says(3)} (and 1 more item with byte 0)`]);
  // Strict: the same words as a RangeError, and nothing warned.
  const refused = { name: "RangeError", message: says(3) };
  assert.deepEqual(await warningsOf(() => {
    assert.throws(() => varnok.encode(text, key, { strict: true }), refused);
    assert.throws(() => varnok.encodeMany([bytes("a"), text], key, { strict: true }),
                  (e) => e instanceof RangeError && e.message === says(3) && e.index === 1);
    assert.deepEqual(varnok.encodeMany([text, bytes("a")], key, { strict: true, errors: "null" })
                       .map((c) => c === null), [true, false]);
  }), []);
  // Where there is no process to warn through, as in a browser: the console.
  const { emitWarning } = process;
  const { warn } = console;
  const logged = [];
  try {
    process.emitWarning = undefined;
    console.warn = (message) => logged.push(message);
    varnok.encode(text, key);
  } finally {
    process.emitWarning = emitWarning;
    console.warn = warn;
  }
  assert.deepEqual(logged, [`varnok: ${says(3)}`]);
});
