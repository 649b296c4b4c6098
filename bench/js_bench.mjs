// The npm package in Node against the C++ core in the same run
// (many_baseline), rounds interleaved so that both see the same machine:
// encodeMany and decodeMany over a million short items, and encode and
// decode of one 16 MiB text; and each against Node's own Buffer hex on the
// same items, in the same rounds.
//
//   node js_bench.mjs --baseline PATH --package DIR [--rounds 9] [--json FILE]
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { parseArgs } from "node:util";

const { values: args } = parseArgs({
  options: {
    baseline: { type: "string" },
    package: { type: "string" },
    rounds: { type: "string", default: "9" },
    json: { type: "string" },
  },
});
if (!args.baseline || !args.package) {
  console.error("usage: js_bench.mjs --baseline PATH --package DIR [--rounds 9] [--json FILE]");
  process.exit(2);
}
const varnok = await import(pathToFileURL(join(args.package, "index.js")).href);
const rounds = Number(args.rounds);
const ITEMS = 1_000_000;
const BIG = 16 << 20;
const KEY = new TextEncoder().encode("benchmark key");

// Short items as the migrations meet them: 6 to 40 bytes, none of them 0.
let state = 11;
const random = () => (state = (Math.imul(state, 1103515245) + 12345) >>> 0) / 2 ** 32;
const texts = Array.from({ length: ITEMS }, () => {
  const text = new Uint8Array(6 + Math.floor(random() * 35));
  for (let i = 0; i < text.length; ++i) text[i] = 1 + Math.floor(random() * 255);
  return text;
});
const ciphers = varnok.encodeMany(texts, KEY);
const big = new Uint8Array(BIG);
for (let i = 0; i < BIG; ++i) big[i] = 1 + Math.floor(random() * 255);
const bigCipher = varnok.encode(big, KEY);
const asBuffer = (b) => Buffer.from(b.buffer, b.byteOffset, b.length);

function writeItems(path, items) {
  const parts = [];
  for (const item of items) {
    const bytes = typeof item === "string" ? Buffer.from(item, "latin1") : item;
    const length = Buffer.alloc(4);
    length.writeUInt32LE(bytes.length);
    parts.push(length, bytes);
  }
  writeFileSync(path, Buffer.concat(parts));
}

function baseline(mode, file, keyFile) {
  const out = execFileSync(args.baseline, [mode, file, keyFile, "1"], { encoding: "utf8" });
  return Object.fromEntries(out.trim().split("\n").map((l) => l.split(" ")).map(([n, v]) => [n, Number(v)]));
}

function timed(call) {
  const start = performance.now();
  call();
  return (performance.now() - start) / 1e3;
}

const names = ["encodeMany", "decodeMany", "decodeMany_windows1252", "encode_16MiB", "decode_16MiB",
               "buffer_encodeMany", "buffer_decodeMany", "buffer_encode_16MiB", "buffer_decode_16MiB",
               "core_encode", "core_encode_stream", "core_decode", "core_decode_stream", "core_decode_16MiB"];
const times = Object.fromEntries(names.map((n) => [n, []]));
const scratch = mkdtempSync(join(tmpdir(), "varnok-js-bench-"));
try {
  const textsFile = join(scratch, "texts");
  const ciphersFile = join(scratch, "ciphers");
  const bigFile = join(scratch, "big");
  const keyFile = join(scratch, "key");
  writeItems(textsFile, texts);
  writeItems(ciphersFile, ciphers);
  writeItems(bigFile, [bigCipher]);
  writeFileSync(keyFile, KEY);
  for (let round = 0; round < rounds; ++round) {
    let core = baseline("encode", textsFile, keyFile);
    times.core_encode.push(core.oneshot);
    times.core_encode_stream.push(core.stream);
    times.encodeMany.push(timed(() => varnok.encodeMany(texts, KEY)));
    core = baseline("decode", ciphersFile, keyFile);
    times.core_decode.push(core.oneshot);
    times.core_decode_stream.push(core.stream);
    times.decodeMany.push(timed(() => varnok.decodeMany(ciphers, KEY)));
    times.decodeMany_windows1252.push(
      timed(() => varnok.decodeMany(ciphers, KEY, { encoding: "windows-1252" })));
    times.core_decode_16MiB.push(baseline("decode", bigFile, keyFile).oneshot);
    times.decode_16MiB.push(timed(() => varnok.decode(bigCipher, KEY)));
    times.encode_16MiB.push(timed(() => varnok.encode(big, KEY)));
    times.buffer_encodeMany.push(timed(() => texts.map((t) => asBuffer(t).toString("hex"))));
    times.buffer_decodeMany.push(timed(() => ciphers.map((c) => Buffer.from(c, "hex"))));
    times.buffer_encode_16MiB.push(timed(() => asBuffer(big).toString("hex")));
    times.buffer_decode_16MiB.push(timed(() => Buffer.from(bigCipher, "hex")));
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const m = Object.fromEntries(names.map((n) => [n, median(times[n])]));
console.log(`\n${"npm package in Node, 1,000,000 items of 6-40 bytes".padEnd(52)} ${"median ms".padStart(10)}`);
for (const n of names) console.log(`${n.padEnd(52)} ${(m[n] * 1e3).toFixed(1).padStart(10)}`);
const figures = [
  ["encodeMany / EncodeText per item", m.encodeMany / m.core_encode, 3],
  ["decodeMany / DecodeText per item", m.decodeMany / m.core_decode, 3],
  ["decode, one 16 MiB text / DecodeText", m.decode_16MiB / m.core_decode_16MiB, 2],
  ["encodeMany / Buffer toString('hex') per item", m.encodeMany / m.buffer_encodeMany, 1],
  ["decodeMany / Buffer.from(hex, 'hex') per item", m.decodeMany / m.buffer_decodeMany, 1],
  ["encode, one 16 MiB text / buf.toString('hex')", m.encode_16MiB / m.buffer_encode_16MiB, 1],
  ["decode, one 16 MiB text / Buffer.from(hex, 'hex')", m.decode_16MiB / m.buffer_decode_16MiB, 1],
  ["  encodeMany / Encoder reused", m.encodeMany / m.core_encode_stream, null],
  ["  decodeMany / Decoder reused", m.decodeMany / m.core_decode_stream, null],
  ["  decodeMany to strings (windows-1252) / DecodeText", m.decodeMany_windows1252 / m.core_decode,
   null],
];
console.log(`\n${"figure".padEnd(52)} ${"measured".padStart(9)} ${"target".padStart(8)} ${"met".padStart(4)}`);
for (const [name, value, target] of figures) {
  const met = target === null ? "(context)" : `${`<= ${target.toFixed(1)}x`.padStart(8)} ${value <= target ? " yes" : "  NO"}`;
  console.log(`${name.padEnd(52)} ${`${value.toFixed(2)}x`.padStart(9)} ${met}`);
}
console.log(`(medians of ${rounds} rounds, wall time; the core's rounds interleaved; Node ${process.version})`);
if (args.json) {
  writeFileSync(args.json, JSON.stringify({
    medians_seconds: m,
    figures: figures.map(([figure, measured, target]) => ({ figure, measured, target })),
  }, null, 2));
}
