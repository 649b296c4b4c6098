// varnok: the Varnok cipher's core as WebAssembly, with JavaScript types.
//
// Everything the cipher decides happens in the module; this file turns
// strings, iterables and options into bytes for it, and its results and
// statuses into strings, Uint8Arrays and errors.
import { codecFor } from "./encodings.js";
import { wasmBase64 } from "./module.js";

const OK = 0;
const UNREADABLE_SEED_PAIR = 1;
const BUFFER_TOO_SMALL = 3;
const NOT_CANONICAL = 5;
const CANONICAL = 1;

// What the module's decode and rekey calls take in `flags`, and the size of
// the C library's varnok_findings (its `canonical` at byte 8).
const STRICT = 1;
const FINDINGS = 2;
const FINDINGS_SIZE = 56;

// The longest string the platform holds: Node says; elsewhere V8's figure,
// the smallest of the browsers' engines.
const MAX_STRING_LENGTH =
  globalThis.process?.getBuiltinModule?.("node:buffer")?.constants?.MAX_STRING_LENGTH ??
  2 ** 29 - 24;
// The module's memory at its largest (its -sMAXIMUM_MEMORY).
const MAX_MEMORY = 2 ** 31;

// A batch is sent to the module when it holds this many items or bytes.
const BATCH_ITEMS = 16384;
const BATCH_BYTES = 1 << 20;

function moduleBytes(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// The clock the module reads for its seeds: performance.now() once a batch
// (clockBase), and each reading within it moved on by a fixed step, so that
// no two readings are the same, also where a browser's clock stands still
// for 100 us; the step spreads successive seeds over all 256 values.
let memory;
let words = null;
let clockBase = 0;
const CLOCK_STEP = 5043;
let lastClock = 0;
const imports = {
  env: {
    emscripten_notify_memory_growth() {
      words = null;
    },
  },
  wasi_snapshot_preview1: {
    clock_time_get(_id, _precision, at) {
      lastClock = Math.max(lastClock + CLOCK_STEP, clockBase);
      words ??= new Uint32Array(memory.buffer);
      words[at >>> 2] = lastClock % 0x100000000;
      words[(at >>> 2) + 1] = Math.floor(lastClock / 0x100000000);
      return 0;
    },
    proc_exit(code) {
      throw new Error(`varnok: the WebAssembly module stopped (${code})`);
    },
  },
};
// The module is compiled synchronously where the platform allows it (Node,
// and browsers for a module this small), so that the package is usable
// once imported or required; elsewhere `ready` settles when it is.
let core = null;
let loadError = null;

/** The version of the Varnok core in the module, such as "1.0.0". */
export let version = null;

/** The key used in place of an empty key (9 lowercase ASCII letters). */
export let FALLBACK_KEY = null;

// Room for the C library's varnok_seed_pair and its message, and for the
// words of an item's findings.
let pairAt = 0;
const MESSAGE_SIZE = 56;
let textAt = 0;
const TEXT_SIZE = 320;

function start(instance) {
  core = instance.exports;
  memory = core.memory;
  core._initialize();
  version = cString(core.varnok_version_string());
  const at = core.varnok_fallback_key();
  FALLBACK_KEY = heap().slice(at, at + 9);
  pairAt = allocate(64);
  textAt = allocate(TEXT_SIZE);
}

function load() {
  const bytes = moduleBytes(wasmBase64);
  let compiled = null;
  try {
    compiled = new WebAssembly.Module(bytes);
  } catch {
    // Refused on this thread: compiled asynchronously below.
  }
  if (compiled !== null) {
    start(new WebAssembly.Instance(compiled, imports));
    return Promise.resolve();
  }
  const loading = WebAssembly.instantiate(bytes, imports).then(({ instance }) => start(instance));
  loading.catch((error) => {
    loadError = error;
  });
  return loading;
}

function loaded() {
  if (core !== null) return;
  throw new Error(loadError === null
    ? "varnok: the WebAssembly module is still loading: await ready before the first call"
    : `varnok: the WebAssembly module did not load: ${loadError.message}`);
}

const heap = () => new Uint8Array(memory.buffer);
const ascii = new TextDecoder("windows-1252");
const asciiEncoder = new TextEncoder();

function outOfMemory(size) {
  const limit = `(its memory holds at most ${MAX_MEMORY} bytes, 2 GiB)`;
  return new RangeError(size === undefined
    ? `Out of memory in the WebAssembly module ${limit}`
    : `Out of memory: the WebAssembly module could not have ${size} more bytes ${limit}`);
}

function allocate(size) {
  const at = size < MAX_MEMORY ? core.malloc(Math.max(size, 1)) : 0;
  if (at === 0) throw outOfMemory(size);
  return at;
}

function cString(at) {
  const bytes = heap();
  let end = at;
  while (bytes[end] !== 0) ++end;
  return ascii.decode(bytes.subarray(at, end));
}

/**
 * The cipher text's seed pair (its first two characters) is not a
 * hexadecimal number, so it cannot be decoded. The message is, for example,
 * "'$ZZ' is not a valid integer value", control characters escaped;
 * `seedPair` holds the pair as found, a string or a Uint8Array as the cipher
 * text was given.
 */
export class ConvertError extends Error {
  constructor(message, seedPair) {
    super(message);
    this.name = "ConvertError";
    this.seedPair = seedPair;
  }
}

/**
 * Under `strict`: the cipher text is not canonical (not as an encoder writes
 * it). The message is "cipher text is not canonical: " and `findings`, the
 * core's words, such as "odd length".
 */
export class NotCanonicalError extends Error {
  constructor(message, findings) {
    super(message);
    this.name = "NotCanonicalError";
    this.findings = findings;
  }
}

// The core's words for the varnok_findings at `at`: the findings alone, or
// the strict refusal's whole message.
function findingsText(at, refusal) {
  const write = refusal ? core.varnok_not_canonical_message : core.varnok_findings_text;
  if (write(at, textAt, TEXT_SIZE, 0) !== OK) throw new Error("varnok: the findings did not fit");
  return cString(textAt);
}

function convertError(pair, givenAsString, codec) {
  const bytes = heap();
  bytes.fill(0, pairAt, pairAt + 8);
  bytes.set(pair, pairAt);
  new DataView(memory.buffer).setUint32(pairAt + 4, pair.length, true);
  const messageAt = pairAt + 8;
  if (core.varnok_seed_pair_message(pairAt, messageAt, MESSAGE_SIZE, 0) !== OK) {
    throw new Error("varnok: the seed pair's message did not fit");
  }
  let seedPair = pair;
  if (givenAsString) {
    seedPair = codec ? codec.decodeShown(pair) : ascii.decode(pair);
  }
  return new ConvertError(cString(messageAt), seedPair);
}

/**
 * Settles once the module can be used: at once where it compiles
 * synchronously, as in Node. A call before then throws.
 */
export const ready = load();

// ---------------------------------------------------------------------------
// Arguments and options
// ---------------------------------------------------------------------------

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "object") return value.constructor?.name ?? "object";
  return typeof value;
}

// A value as a message shows it: strings quoted, whatever its type.
function show(value) {
  if (typeof value === "string") return JSON.stringify(value);
  if (typeof value === "bigint") return `${value}n`;
  if (typeof value === "symbol" || typeof value === "function") return String(value);
  if (value === null || typeof value !== "object") return String(value);
  return describe(value);
}

function flag(opts, name) {
  const value = opts[name];
  if (value === undefined) return false;
  if (typeof value !== "boolean") {
    throw new TypeError(`options.${name} must be true or false, not ${show(value)}`);
  }
  return value;
}

function options(given, allowed) {
  if (given === undefined) return {};
  if (given === null || typeof given !== "object") {
    throw new TypeError(`options must be an object, not ${describe(given)}`);
  }
  for (const name of Object.keys(given)) {
    if (!allowed.includes(name)) {
      throw new TypeError(`unknown option '${name}' (options here: ${allowed.join(", ")})`);
    }
  }
  return given;
}

// The core's table of a code page (see encodings.js), or its refusal as a
// RangeError.
function tableOf(page) {
  const name = new TextEncoder().encode(page);
  const decodeSize = 2 * (256 + 65536);
  const size = decodeSize + 2 * 65536 + 8 + name.length + 512;
  const at = allocate(size);
  try {
    const encodeAt = at + decodeSize;
    const lengthAt = encodeAt + 2 * 65536;
    const nameAt = lengthAt + 8;
    const messageAt = nameAt + name.length;
    heap().set(name, nameAt);
    const found = core.varnok_js_code_page_table(nameAt, name.length, at, encodeAt, messageAt,
                                                 512, lengthAt);
    if (found < 0) throw new RangeError("Out of memory");
    if (found > 0) {
      const length = Math.min(new Uint32Array(memory.buffer, lengthAt, 1)[0], 512);
      throw new RangeError(new TextDecoder().decode(heap().subarray(messageAt, messageAt + length)));
    }
    return {
      decode: new Uint16Array(memory.buffer.slice(at, at + decodeSize)),
      encode: new Uint16Array(memory.buffer.slice(encodeAt, encodeAt + 2 * 65536)),
    };
  } finally {
    core.free(at);
  }
}

function codecOf(opts) {
  return opts.encoding === undefined ? null : codecFor(opts.encoding, tableOf);
}

function throwOnErrors(opts) {
  const { errors = "throw" } = opts;
  if (errors !== "throw" && errors !== "null") {
    const Kind = typeof errors === "string" ? RangeError : TypeError;
    throw new Kind(`errors must be "throw" or "null", not ${show(errors)}`);
  }
  return errors === "throw";
}

const CIPHER = "cipher text";

function notAscii() {
  return new RangeError(
    "cipher text holds characters that are not ASCII: pass options.encoding to say how they " +
    "were stored, or a Uint8Array");
}

function wrongType(value, role) {
  if (typeof value === "string") {
    return new TypeError(
      `${role} is a string, which has no bytes until it is encoded: pass options.encoding (for ` +
      "example { encoding: \"windows-1252\" }, as the host programs' code page) or a Uint8Array");
  }
  return new TypeError(
    `${role} must be a Uint8Array or a string${role === CIPHER ? "" : " with options.encoding"}, ` +
    `not ${describe(value)}`);
}

// The bytes of a text, key or cipher text given as one argument.
function bytesOf(value, role, codec) {
  if (value instanceof Uint8Array) return value;
  if (typeof value === "string") {
    if (codec) return codec.encode(value, role);
    if (role === CIPHER) {
      const out = new Uint8Array(value.length);
      const { read } = asciiEncoder.encodeInto(value, out);
      if (read !== value.length) throw notAscii();
      return out;
    }
  }
  throw wrongType(value, role);
}

function iterate(items, name) {
  if (typeof items === "string" || items instanceof String) {
    throw new TypeError(
      `${name} must be an iterable of items, not a string (which would be read character by ` +
      "character): pass [item] for one item");
  }
  if (items === null || items === undefined || typeof items[Symbol.iterator] !== "function") {
    throw new TypeError(`${name} must be iterable, not ${describe(items)}`);
  }
  return items;
}

// ---------------------------------------------------------------------------
// Batches
// ---------------------------------------------------------------------------

// The items of one batch, their bytes one after another as the module
// takes them.
class Stage {
  constructor(kind, codec, strict) {
    this.kind = kind;
    this.role = kind.role;
    this.codec = codec;
    this.strict = strict;
    this.zeros = []; // [slot, byte] of texts that hold byte 0, under no strict
    this.bytes = new Uint8Array(1 << 16);
    this.length = 0;
    this.count = 0;
    this.ends = new Uint32Array(BATCH_ITEMS);
    this.slots = new Uint32Array(BATCH_ITEMS);
    this.strings = new Uint8Array(BATCH_ITEMS); // whether the item was given as a string
  }

  get full() {
    return this.count >= BATCH_ITEMS || this.length >= BATCH_BYTES;
  }

  room(n) {
    if (this.length + n <= this.bytes.length) return;
    const bytes = new Uint8Array(Math.max(2 * this.bytes.length, this.length + n));
    bytes.set(this.bytes.subarray(0, this.length));
    this.bytes = bytes;
  }

  close(slot, isString) {
    this.ends[this.count] = this.length;
    this.slots[this.count] = slot;
    this.strings[this.count] = isString ? 1 : 0;
    ++this.count;
  }

  // Adds one item, or throws its conversion error or its refusal (nothing
  // added then).
  add(slot, item) {
    const start = this.length;
    if (item instanceof Uint8Array) {
      this.fits(item.length);
      this.room(item.length);
      this.bytes.set(item, this.length);
      this.length += item.length;
    } else {
      if (typeof item !== "string" || (!this.codec && this.role !== CIPHER)) {
        throw wrongType(item, this.role);
      }
      // Cipher text is ASCII as a rule, and ASCII is the same in every
      // encoding accepted: copied as it is where it is all ASCII.
      if (this.role !== CIPHER || !this.addAscii(item)) {
        if (!this.codec) throw notAscii();
        this.room(2 * item.length);
        this.length = this.codec.encodeInto(item, this.bytes, this.length, this.role);
      }
      try {
        this.fits(this.length - start);
      } catch (error) {
        this.length = start;
        throw error;
      }
    }
    // Without strict, texts that hold byte 0 are found a batch at a time
    // (zeros).
    if (this.strict && this.kind === ENCODE) {
      const zero = this.bytes.subarray(start, this.length).indexOf(0);
      if (zero >= 0) {
        this.length = start;
        throw new RangeError(byteZero(zero));
      }
    }
    this.close(slot, typeof item === "string");
  }

  // Keeps [slot, byte] of each staged text that holds byte 0 in `zeros`:
  // one search over the batch, item by item only past a zero.
  findZeros() {
    const { ends, count } = this;
    const bytes = this.bytes.subarray(0, this.length);
    let at = bytes.indexOf(0);
    let i = 0;
    while (at >= 0) {
      while (ends[i] <= at) ++i;
      const start = i === 0 ? 0 : ends[i - 1];
      this.zeros.push(this.slots[i], at - start);
      if (i + 1 >= count) break;
      at = bytes.indexOf(0, ends[i]);
    }
  }

  // Throws where an item of `size` bytes would give a result longer than
  // the platform holds, before any work is done on it.
  fits(size) {
    const { kind, codec } = this;
    const out = kind.resultSize(size);
    if ((kind.text || codec) && out > MAX_STRING_LENGTH) throw kind.tooLong(size, out);
    const need = size + out + 0x10000;
    if (need > MAX_MEMORY) {
      throw new RangeError(
        `${this.role} of ${size} bytes is too long: its work needs ${need} bytes of the ` +
        `WebAssembly module's memory, which holds at most ${MAX_MEMORY} bytes (2 GiB)`);
    }
  }

  // Copies `text` if all of it is ASCII, and says whether it was. Long
  // texts go through TextEncoder, short ones are quicker copied here.
  addAscii(text) {
    const n = text.length;
    this.room(n);
    const { bytes } = this;
    const at = this.length;
    if (n > 256) {
      if (asciiEncoder.encodeInto(text, bytes.subarray(at, at + n)).read !== n) return false;
      this.length = at + n;
      return true;
    }
    let seen = 0;
    for (let i = 0; i < n; ++i) {
      const unit = text.charCodeAt(i);
      seen |= unit;
      bytes[at + i] = unit;
    }
    if (seen > 0x7f) return false;
    this.length = at + n;
    return true;
  }

  clear() {
    this.length = 0;
    this.count = 0;
  }
}

function keyBytes(keys) {
  const size = keys.reduce((n, k) => n + k.length, 0);
  const at = allocate(size);
  const bytes = heap();
  let offset = at;
  const spans = [];
  for (const key of keys) {
    bytes.set(key, offset);
    spans.push(offset, key.length);
    offset += key.length;
  }
  return { at, spans };
}

// Runs `stage`'s items through the module function kind.work, whose
// arguments are (items, ends, count, ...keys, out, capacity, outEnds,
// status, [pairs,] needed), and hands each result to
// take(i, status, result, pair).
function runBatch(stage, kind, keys, codec, flags, take) {
  const { count } = stage;
  if (count === 0) return;
  const findingsSize = flags === 0 ? 0 : FINDINGS_SIZE * count;
  const endsAt = allocate(findingsSize + 8 * count + 8 + 4 * count + stage.length);
  const findingsAt = endsAt;
  const outEndsAt = endsAt + findingsSize + 4 * count;
  const neededAt = outEndsAt + 4 * count;
  const statusAt = neededAt + 8;
  const pairsAt = statusAt + count;
  const itemsAt = pairsAt + 3 * count;
  let outAt = 0;
  try {
    new Uint32Array(memory.buffer, outEndsAt - 4 * count, count).set(stage.ends.subarray(0, count));
    heap().set(stage.bytes.subarray(0, stage.length), itemsAt);
    const inEndsAt = outEndsAt - 4 * count;
    const tail = kind.pairs ? [outEndsAt, statusAt, pairsAt, flags, findingsAt, neededAt]
                            : [outEndsAt, statusAt, neededAt];
    clockBase = Math.floor(performance.now() * 1e6);
    const work = core[kind.work];
    let status = work(itemsAt, inEndsAt, count, ...keys, 0, 0, ...tail);
    if (status === BUFFER_TOO_SMALL) {
      const needed = new Uint32Array(memory.buffer, neededAt, 1)[0];
      outAt = allocate(needed);
      status = work(itemsAt, inEndsAt, count, ...keys, outAt, needed, ...tail);
    }
    if (status !== OK) throw outOfMemory(stage.length);
    const bytes = heap();
    const outEnds = new Uint32Array(memory.buffer, outEndsAt, count).slice();
    const total = count === 0 ? 0 : outEnds[count - 1];
    // The results as one string or one buffer, each item a part of it.
    // (A batch's results fit in a string where each item's does: a long
    // item has a batch of its own.)
    const whole = kind.text ? ascii.decode(bytes.subarray(outAt, outAt + total))
                            : wholeBytes(bytes.slice(outAt, outAt + total), codec);
    const statuses = bytes.slice(statusAt, statusAt + count);
    let start = 0;
    for (let i = 0; i < count; ++i) {
      const end = outEnds[i];
      const itemStatus = statuses[i];
      let pair = null;
      if (itemStatus === UNREADABLE_SEED_PAIR && kind.pairs) {
        const at = pairsAt + 3 * i;
        pair = heap().slice(at + 1, at + 1 + heap()[at]);
      }
      // The core's words for what a lenient read repaired in an item that
      // was read, or a strict refusal's findings and message.
      let words = null;
      const found = findingsAt + FINDINGS_SIZE * i;
      if (itemStatus === NOT_CANONICAL) {
        words = [findingsText(found, false), findingsText(found, true)];
      } else if ((flags & FINDINGS) !== 0 && itemStatus === OK &&
                 new Int32Array(memory.buffer, found + 8, 1)[0] === 0) {
        words = findingsText(found, false);
      }
      take(i, itemStatus, kind.result(itemStatus, whole, start, end, codec), pair, words);
      start = end;
    }
  } finally {
    if (outAt !== 0) core.free(outAt);
    core.free(endsAt);
  }
}

// The Many functions' common part: `kind` says what the module runs and how
// its results become values. Under errors: "throw" the error of the first
// failing item is thrown, with its place in `index`, once every item before
// it has been run.
function many(kind, items, keys, opts, name) {
  const codec = codecOf(opts);
  const throwing = throwOnErrors(opts);
  const strict = flag(opts, "strict");
  const reporting = flag(opts, "findings");
  const flags = kind.pairs ? (strict ? STRICT : 0) | (reporting ? FINDINGS : 0) : 0;
  const results = [];
  const findings = reporting ? [] : null;
  let repaired = 0;
  const stage = new Stage(kind, codec, strict);
  let first = null;
  // check's null is its canonical result, so a check that fails keeps its
  // error in its place instead: never taken for canonical.
  const fail = (slot, error) => {
    results[slot] = kind.check ? error : null;
    if (throwing && (first === null || slot < first.index)) {
      error.index = slot;
      first = error;
    }
  };
  const take = (i, status, result, pair, words) => {
    const slot = stage.slots[i];
    if (status === OK || (kind.check && status === CANONICAL)) {
      if (result instanceof Error) {
        fail(slot, result);
      } else {
        results[slot] = result;
        if (findings !== null && words !== null) {
          findings[slot] = `read leniently: ${words}`;
          ++repaired;
        }
      }
    } else if (status === UNREADABLE_SEED_PAIR && kind.pairs) {
      fail(slot, convertError(pair, stage.strings[i] === 1, codec));
    } else if (status === NOT_CANONICAL) {
      fail(slot, new NotCanonicalError(words[1], words[0]));
    } else {
      fail(slot, outOfMemory());
    }
  };
  const keyArea = keyBytes(keys);
  try {
    const flush = () => {
      if (kind === ENCODE && !strict) stage.findZeros();
      runBatch(stage, kind, keyArea.spans, codec, flags, take);
      stage.clear();
      if (first !== null) throw first;
    };
    for (const item of iterate(items, name)) {
      const slot = results.length;
      results.push(null);
      findings?.push(null);
      if (item === null || item === undefined) continue;
      // A long item goes in a batch of its own (it fills one), so that no
      // batch's results are longer than the longest item's, which fits.
      if (stage.count > 0 && item.length >= BATCH_BYTES) flush();
      try {
        stage.add(slot, item);
      } catch (error) {
        fail(slot, error);
      }
      if (stage.full || first !== null) flush();
    }
    flush();
  } finally {
    core.free(keyArea.at);
  }
  warnOfZeros(stage.zeros, name);
  if (findings === null) return results;
  const summary = repaired === 0 ? null
                  : repaired === 1 ? "1 item was read leniently"
                  : `${repaired} items were read leniently`;
  return { results, findings, summary };
}

function byteZero(at) {
  return `text holds byte 0 at byte ${at + 1}; it will decode as 255`;
}

// One warning a call, for the first text that holds byte 0: the format
// cannot hold it, and the original is still at hand now.
function warnOfZeros(zeros, name) {
  if (zeros.length === 0) return;
  const [slot, at] = zeros;
  const others = zeros.length / 2 - 1;
  const message = name === null ? byteZero(at)
    : `${name}[${slot}]: ${byteZero(at)}` +
      (others === 0 ? "" : ` (and ${others} more item${others === 1 ? "" : "s"} with byte 0)`);
  if (typeof globalThis.process?.emitWarning === "function") {
    globalThis.process.emitWarning(message, { type: "VarnokWarning", code: "VARNOK_BYTE_ZERO" });
  } else {
    globalThis.console?.warn(`varnok: ${message}`);
  }
}

// kind.result(status, whole, start, end, codec): item's result from the
// batch's results (a string where kind.text, else wholeBytes's), or the
// Error it makes; called for every item, whatever its status.

const asText = (status, whole, start, end) => (status === OK ? whole.slice(start, end) : null);

// The length of a cipher text's decoded text, and of its re-keyed form.
const decodedSize = (size) => (size < 2 ? 0 : Math.floor((size - 2) / 2));
const longest = `the longest string this platform holds is ${MAX_STRING_LENGTH} characters`;

const ENCODE = {
  role: "text",
  text: true,
  work: "varnok_js_encode_many",
  result: asText,
  resultSize: (size) => 2 + 2 * size,
  tooLong: (size, out) => new RangeError(
    `text of ${size} bytes is too long: its cipher text would be ${out} characters, and ${longest}`),
};
// A decode batch's texts: the bytes, and, where the encoding has one UTF-16
// unit a byte and all of them are valid, the texts as one string.
function wholeBytes(bytes, codec) {
  let text = null;
  if (codec?.oneUnit && bytes.length <= MAX_STRING_LENGTH) {
    try {
      text = codec.decode(bytes, "decoded text");
    } catch {
      // Some text is not valid: each is decoded alone, to fail alone.
    }
  }
  return { buffer: bytes.buffer, text };
}

const DECODE = {
  role: CIPHER,
  pairs: true,
  work: "varnok_js_decode_many",
  resultSize: decodedSize,
  tooLong: (size, out) => new RangeError(
    `cipher text of ${size} characters is too long to decode to a string: its text would be ` +
    `${out} bytes, and ${longest}; decode it without options.encoding, to bytes`),
  result(status, whole, start, end, codec) {
    if (status !== OK) return null;
    if (whole.text !== null) return whole.text.slice(start, end);
    // Each text a view of the batch's one buffer: one allocation a batch.
    const bytes = new Uint8Array(whole.buffer, start, end - start);
    if (!codec) return bytes;
    try {
      return codec.decode(bytes, "decoded text");
    } catch (error) {
      return error;
    }
  },
};
const REKEY = {
  role: CIPHER,
  text: true,
  pairs: true,
  work: "varnok_js_rekey_many",
  result: asText,
  resultSize: (size) => (size < 2 ? 0 : 2 + 2 * decodedSize(size)),
  tooLong: (size, out) => new RangeError(
    `cipher text of ${size} characters is too long to re-key: the new cipher text would be ` +
    `${out} characters, and ${longest}`),
};
const CHECK = {
  role: CIPHER,
  text: true,
  check: true,
  work: "varnok_js_check_many",
  result: (status, whole, start, end) => (status === 0 ? asText(OK, whole, start, end) : null),
  resultSize: () => 257,
};

// One item, through the same path as many; its error has no index.
function single(kind, item, keys, opts) {
  if (item === null || item === undefined) throw wrongType(item, kind.role);
  try {
    const got = many(kind, [item], keys, { ...opts, errors: "throw" }, null);
    if (Array.isArray(got)) return got[0];
    return { result: got.results[0], findings: got.findings[0] };
  } catch (error) {
    delete error.index;
    throw error;
  }
}

// ---------------------------------------------------------------------------
// The API
// ---------------------------------------------------------------------------

const ENCODING = ["encoding"];
const ENCODE_ONE = ["encoding", "strict"];
const READ_ONE = ["encoding", "strict", "findings"];
const CHECK_MANY = ["encoding", "errors"];
const ENCODE_MANY = ["encoding", "errors", "strict"];
const READ_MANY = ["encoding", "errors", "strict", "findings"];

export function encode(text, key, opts) {
  loaded();
  const o = options(opts, ENCODE_ONE);
  const codec = codecOf(o);
  return single(ENCODE, text, [bytesOf(key, "key", codec)], o);
}

export function decode(cipher, key, opts) {
  loaded();
  const o = options(opts, READ_ONE);
  const codec = codecOf(o);
  return single(DECODE, cipher, [bytesOf(key, "key", codec)], o);
}

export function rekey(cipher, key, newKey, opts) {
  loaded();
  const o = options(opts, READ_ONE);
  const codec = codecOf(o);
  return single(REKEY, cipher, [bytesOf(key, "key", codec), bytesOf(newKey, "new key", codec)], o);
}

export function check(cipher, opts) {
  loaded();
  const o = options(opts, ENCODING);
  return single(CHECK, cipher, [], o);
}

export function encodeMany(texts, key, opts) {
  loaded();
  const o = options(opts, ENCODE_MANY);
  return many(ENCODE, texts, [bytesOf(key, "key", codecOf(o))], o, "texts");
}

export function decodeMany(ciphers, key, opts) {
  loaded();
  const o = options(opts, READ_MANY);
  return many(DECODE, ciphers, [bytesOf(key, "key", codecOf(o))], o, "ciphers");
}

export function rekeyMany(ciphers, key, newKey, opts) {
  loaded();
  const o = options(opts, READ_MANY);
  const codec = codecOf(o);
  return many(REKEY, ciphers, [bytesOf(key, "key", codec), bytesOf(newKey, "new key", codec)], o,
              "ciphers");
}

export function checkMany(ciphers, opts) {
  loaded();
  const o = options(opts, CHECK_MANY);
  return many(CHECK, ciphers, [], o, "ciphers");
}
