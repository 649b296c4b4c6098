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
const CANONICAL = 1;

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
const { instance } = await WebAssembly.instantiate(moduleBytes(wasmBase64), imports);
const core = instance.exports;
memory = core.memory;
core._initialize();

const heap = () => new Uint8Array(memory.buffer);
const ascii = new TextDecoder("windows-1252");
const asciiEncoder = new TextEncoder();

function allocate(size) {
  const at = core.malloc(Math.max(size, 1));
  if (at === 0) throw new RangeError("Out of memory");
  return at;
}

function cString(at) {
  const bytes = heap();
  let end = at;
  while (bytes[end] !== 0) ++end;
  return ascii.decode(bytes.subarray(at, end));
}

/** The version of the Varnok core in the module, such as "1.0.0". */
export const version = cString(core.varnok_version_string());

/** The key used in place of an empty key (9 lowercase ASCII letters). */
export const FALLBACK_KEY = (() => {
  const at = core.varnok_fallback_key();
  return heap().slice(at, at + 9);
})();

// Room for the C library's varnok_seed_pair and its message.
const pairAt = allocate(64);
const MESSAGE_SIZE = 56;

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

// ---------------------------------------------------------------------------
// Arguments and options
// ---------------------------------------------------------------------------

function describe(value) {
  if (value === null) return "null";
  if (typeof value === "object") return value.constructor?.name ?? "object";
  return typeof value;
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
    throw new RangeError(`errors must be "throw" or "null", not ${JSON.stringify(errors)}`);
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
  constructor(role, codec) {
    this.role = role;
    this.codec = codec;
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

  // Adds one item, or throws its conversion error (nothing added then).
  add(slot, item) {
    if (item instanceof Uint8Array) {
      this.room(item.length);
      this.bytes.set(item, this.length);
      this.length += item.length;
      this.close(slot, false);
      return;
    }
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
    this.close(slot, true);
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
function runBatch(stage, kind, keys, codec, take) {
  const { count } = stage;
  if (count === 0) return;
  const endsAt = allocate(8 * count + 8 + 4 * count + stage.length);
  const outEndsAt = endsAt + 4 * count;
  const neededAt = outEndsAt + 4 * count;
  const statusAt = neededAt + 8;
  const pairsAt = statusAt + count;
  const itemsAt = pairsAt + 3 * count;
  let outAt = 0;
  try {
    new Uint32Array(memory.buffer, endsAt, count).set(stage.ends.subarray(0, count));
    heap().set(stage.bytes.subarray(0, stage.length), itemsAt);
    const tail = kind.pairs ? [outEndsAt, statusAt, pairsAt, neededAt]
                            : [outEndsAt, statusAt, neededAt];
    clockBase = Math.floor(performance.now() * 1e6);
    let status = kind.work(itemsAt, endsAt, count, ...keys, 0, 0, ...tail);
    if (status === BUFFER_TOO_SMALL) {
      const needed = new Uint32Array(memory.buffer, neededAt, 1)[0];
      outAt = allocate(needed);
      status = kind.work(itemsAt, endsAt, count, ...keys, outAt, needed, ...tail);
    }
    if (status !== OK) throw new RangeError("Out of memory");
    const bytes = heap();
    const outEnds = new Uint32Array(memory.buffer, outEndsAt, count).slice();
    const total = count === 0 ? 0 : outEnds[count - 1];
    // The results as one string or one buffer, each item a part of it.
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
      take(i, itemStatus, kind.result(itemStatus, whole, start, end, codec), pair);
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
  const results = [];
  const stage = new Stage(kind.role, codec);
  let first = null;
  const fail = (slot, error) => {
    results[slot] = null;
    if (throwing && (first === null || slot < first.index)) {
      error.index = slot;
      first = error;
    }
  };
  const take = (i, status, result, pair) => {
    const slot = stage.slots[i];
    if (status === OK || (kind.check && status === CANONICAL)) {
      if (result instanceof Error) fail(slot, result);
      else results[slot] = result;
    } else if (status === UNREADABLE_SEED_PAIR && kind.pairs) {
      fail(slot, convertError(pair, stage.strings[i] === 1, codec));
    } else {
      fail(slot, new RangeError("Out of memory"));
    }
  };
  const keyArea = keyBytes(keys);
  try {
    const flush = () => {
      runBatch(stage, kind, keyArea.spans, codec, take);
      stage.clear();
      if (first !== null) throw first;
    };
    for (const item of iterate(items, name)) {
      const slot = results.length;
      results.push(null);
      if (item === null || item === undefined) continue;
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
  return results;
}

// kind.result(status, whole, start, end, codec): item's result from the
// batch's results (a string where kind.text, else wholeBytes's), or the
// Error it makes; called for every item, whatever its status.
const asText = (status, whole, start, end) => (status === OK ? whole.slice(start, end) : null);

const ENCODE = {
  role: "text",
  text: true,
  work: core.varnok_js_encode_many,
  result: asText,
};
// A decode batch's texts: the bytes, and, where the encoding has one UTF-16
// unit a byte and all of them are valid, the texts as one string.
function wholeBytes(bytes, codec) {
  let text = null;
  if (codec?.oneUnit) {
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
  work: core.varnok_js_decode_many,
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
  work: core.varnok_js_rekey_many,
  result: asText,
};
const CHECK = {
  role: CIPHER,
  text: true,
  check: true,
  work: core.varnok_js_check_many,
  result: (status, whole, start, end) => (status === 0 ? whole.slice(start, end) : null),
};

// One item, through the same path as many; its error has no index.
function single(kind, item, keys, opts) {
  if (item === null || item === undefined) throw wrongType(item, kind.role);
  try {
    return many(kind, [item], keys, { ...opts, errors: "throw" }, "items")[0];
  } catch (error) {
    delete error.index;
    throw error;
  }
}

// ---------------------------------------------------------------------------
// The API
// ---------------------------------------------------------------------------

const ONE = ["encoding"];
const MANY = ["encoding", "errors"];

export function encode(text, key, opts) {
  const o = options(opts, ONE);
  const codec = codecOf(o);
  return single(ENCODE, text, [bytesOf(key, "key", codec)], o);
}

export function decode(cipher, key, opts) {
  const o = options(opts, ONE);
  const codec = codecOf(o);
  return single(DECODE, cipher, [bytesOf(key, "key", codec)], o);
}

export function rekey(cipher, key, newKey, opts) {
  const o = options(opts, ONE);
  const codec = codecOf(o);
  return single(REKEY, cipher, [bytesOf(key, "key", codec), bytesOf(newKey, "new key", codec)], o);
}

export function check(cipher, opts) {
  const o = options(opts, ONE);
  return single(CHECK, cipher, [], o);
}

export function encodeMany(texts, key, opts) {
  const o = options(opts, MANY);
  return many(ENCODE, texts, [bytesOf(key, "key", codecOf(o))], o, "texts");
}

export function decodeMany(ciphers, key, opts) {
  const o = options(opts, MANY);
  return many(DECODE, ciphers, [bytesOf(key, "key", codecOf(o))], o, "ciphers");
}

export function rekeyMany(ciphers, key, newKey, opts) {
  const o = options(opts, MANY);
  const codec = codecOf(o);
  return many(REKEY, ciphers, [bytesOf(key, "key", codec), bytesOf(newKey, "new key", codec)], o,
              "ciphers");
}

export function checkMany(ciphers, opts) {
  const o = options(opts, MANY);
  return many(CHECK, ciphers, [], o, "ciphers");
}
