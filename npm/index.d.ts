// varnok: the Varnok cipher's core as WebAssembly.
//
// Cipher text is a string of uppercase hexadecimal digit pairs: a random
// seed pair, then one pair per text byte. Texts and keys are Uint8Arrays, or
// strings together with `encoding` (a WHATWG encoding name such as
// "windows-1252" or "shift_jis", converted strictly: a character the
// encoding cannot hold exactly is an error). An empty key means FALLBACK_KEY.
//
// The cipher obfuscates; it does not protect.

/** A WHATWG encoding name: one in which ASCII is ASCII and characters take one or two bytes. */
export type Encoding = string;

export interface Options {
  /** Converts string texts and keys, and decoded texts, through this encoding. */
  encoding?: Encoding;
}

export interface ManyOptions extends Options {
  /**
   * "throw" (the default) throws the first failing item's error, its place
   * in `index`; "null" puts null in a failing item's place. null is never a
   * result of its own: the empty text's cipher text (such as "1C") decodes
   * to an empty Uint8Array or "", never to null, so a failed or missing
   * item can always be told from it.
   */
  errors?: "throw" | "null";
}

export interface EncodeOptions extends Options {
  /**
   * Refuses a text that holds byte 0 (which the format cannot hold: it
   * decodes as 255) with a RangeError "text holds byte 0 at byte N; it will
   * decode as 255". Without it the same words are a warning (in Node,
   * process.emitWarning with the code "VARNOK_BYTE_ZERO"; elsewhere
   * console.warn), once a call.
   */
  strict?: boolean;
}

export interface ReadOptions extends Options {
  /**
   * Refuses cipher text that is not canonical (not as an encoder writes it)
   * with a NotCanonicalError, where a lenient read would repair it.
   */
  strict?: boolean;
  /**
   * Also says what a lenient read repaired: the result comes as
   * { result, findings } (one item) or { results, findings, summary }.
   */
  findings?: boolean;
}
export type EncodeManyOptions = ManyOptions & EncodeOptions;
export type ReadManyOptions = ManyOptions & ReadOptions;

/**
 * A result with what reading repaired: `findings` is null where the cipher
 * text was canonical, else "read leniently: " and the core's words, such as
 * "read leniently: odd length".
 */
export interface WithFindings<T> {
  result: T;
  findings: string | null;
}
/**
 * Many results with what reading repaired: findings[i] as in WithFindings
 * (null also for a missing or failed item), and `summary` null where
 * nothing was repaired, else "1 item was read leniently" or "N items were
 * read leniently".
 */
export interface ManyWithFindings<T> {
  results: T[];
  findings: (string | null)[];
  summary: string | null;
}

/** A text or a key: bytes, or a string with `encoding`. */
export type Bytes = Uint8Array | string;
/** A cipher text: bytes, or a string (ASCII, or converted through `encoding`). */
export type Cipher = Uint8Array | string;
/** Items of the *Many functions; null and undefined give null. */
export type Item<T> = T | null | undefined;

/**
 * The cipher text's seed pair (its first two characters) is not a
 * hexadecimal number. `message` is exactly "'$ZZ' is not a valid integer
 * value" for the pair "ZZ", control characters escaped as \xHH.
 */
export class ConvertError extends Error {
  name: "ConvertError";
  /** The pair as found, 0 to 2 characters: a string or bytes as the cipher text was given. */
  seedPair: string | Uint8Array;
  /** Under errors: "throw" in the *Many functions: the failing item's place. */
  index?: number;
}

/**
 * Under strict: the cipher text is not canonical. `message` is "cipher
 * text is not canonical: " and `findings`, the core's words (such as "odd
 * length").
 */
export class NotCanonicalError extends Error {
  name: "NotCanonicalError";
  findings: string;
  /** Under errors: "throw" in the *Many functions: the failing item's place. */
  index?: number;
}

/**
 * Settles once the module can be used. The module is compiled as the
 * package loads wherever the platform allows that (Node, and browsers for a
 * module this small); elsewhere, a call before `ready` has settled throws.
 */
export const ready: Promise<void>;

/** The key used in place of an empty key: 9 lowercase ASCII letters. */
export const FALLBACK_KEY: Uint8Array;
/** The version of the Varnok core, such as "1.0.0". */
export const version: string;

/**
 * Encodes `text` with `key` under a fresh seed: 2 + 2 * (bytes of text)
 * characters of 0-9 and A-F. TypeError for a string without `encoding`;
 * RangeError for a character the encoding cannot hold.
 */
export function encode(text: Bytes, key: Bytes, options?: EncodeOptions): string;

/**
 * Decodes `cipher` with the key it was encoded with: bytes, or a string
 * with `encoding`. Reading is lenient (either case; a value pair that is
 * not hexadecimal repeats the previous value; an odd last character is
 * ignored); a text byte 0 comes back as 255. Throws ConvertError when the
 * seed pair is not hexadecimal (an empty cipher text included); under
 * strict, NotCanonicalError for what a lenient read would repair.
 */
export function decode(cipher: Cipher, key: Uint8Array, options: ReadOptions & { encoding?: undefined; findings: true }): WithFindings<Uint8Array>;
export function decode(cipher: Cipher, key: Bytes, options: ReadOptions & { encoding: Encoding; findings: true }): WithFindings<string>;
export function decode(cipher: Cipher, key: Uint8Array, options?: ReadOptions & { encoding?: undefined; findings?: false }): Uint8Array;
export function decode(cipher: Cipher, key: Bytes, options: ReadOptions & { encoding: Encoding; findings?: false }): string;
export function decode(cipher: Cipher, key: Bytes, options?: ReadOptions): Uint8Array | string | WithFindings<Uint8Array | string>;

/**
 * Decodes with `key` and encodes with `newKey` under a fresh seed, in one
 * pass inside the module. Throws ConvertError and NotCanonicalError as
 * decode does.
 */
export function rekey(cipher: Cipher, key: Bytes, newKey: Bytes, options: ReadOptions & { findings: true }): WithFindings<string>;
export function rekey(cipher: Cipher, key: Bytes, newKey: Bytes, options?: ReadOptions & { findings?: false }): string;

/**
 * null when `cipher` is canonical (as an encoder writes it); else what is
 * not, in the words the command-line tool uses, such as "odd length".
 */
export function check(cipher: Cipher, options?: Options): string | null;

/**
 * The *Many functions take any iterable but a string (a TypeError: it is one
 * value, not items). A null result is a missing item, or a failed one under
 * errors: "null"; the empty text is "" or an empty Uint8Array, never null.
 */
export function encodeMany(texts: Iterable<Item<Bytes>>, key: Bytes, options?: EncodeManyOptions): (string | null)[];
/**
 * Decodes each cipher text as decode does. The Uint8Arrays of one call are
 * views of a few shared ArrayBuffers (one per batch of items), each its
 * own bytes only.
 */
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Uint8Array, options: ReadManyOptions & { encoding?: undefined; findings: true }): ManyWithFindings<Uint8Array | null>;
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, options: ReadManyOptions & { encoding: Encoding; findings: true }): ManyWithFindings<string | null>;
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Uint8Array, options?: ReadManyOptions & { encoding?: undefined; findings?: false }): (Uint8Array | null)[];
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, options: ReadManyOptions & { encoding: Encoding; findings?: false }): (string | null)[];
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, options?: ReadManyOptions): (Uint8Array | string | null)[] | ManyWithFindings<Uint8Array | string | null>;
export function rekeyMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, newKey: Bytes, options: ReadManyOptions & { findings: true }): ManyWithFindings<string | null>;
export function rekeyMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, newKey: Bytes, options?: ReadManyOptions & { findings?: false }): (string | null)[];
/**
 * check over many items: null for a canonical item and for a missing one,
 * the words for one that is not canonical; under errors: "null" a failing
 * item (not cipher text at all) gives its Error, never null.
 */
export function checkMany(ciphers: Iterable<Item<Cipher>>, options?: ManyOptions): (string | Error | null)[];
