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
   * in `index`; "null" puts null in a failing item's place.
   */
  errors?: "throw" | "null";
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

/** The key used in place of an empty key: 9 lowercase ASCII letters. */
export const FALLBACK_KEY: Uint8Array;
/** The version of the Varnok core, such as "1.0.0". */
export const version: string;

/**
 * Encodes `text` with `key` under a fresh seed: 2 + 2 * (bytes of text)
 * characters of 0-9 and A-F. TypeError for a string without `encoding`;
 * RangeError for a character the encoding cannot hold.
 */
export function encode(text: Bytes, key: Bytes, options?: Options): string;

/**
 * Decodes `cipher` with the key it was encoded with: bytes, or a string
 * with `encoding`. Reading is lenient (either case; a value pair that is
 * not hexadecimal repeats the previous value; an odd last character is
 * ignored); a text byte 0 comes back as 255. Throws ConvertError when the
 * seed pair is not hexadecimal (an empty cipher text included).
 */
export function decode(cipher: Cipher, key: Uint8Array, options?: { encoding?: undefined }): Uint8Array;
export function decode(cipher: Cipher, key: Bytes, options: Options & { encoding: Encoding }): string;
export function decode(cipher: Cipher, key: Bytes, options?: Options): Uint8Array | string;

/**
 * Decodes with `key` and encodes with `newKey` under a fresh seed, in one
 * pass inside the module. Throws ConvertError as decode does.
 */
export function rekey(cipher: Cipher, key: Bytes, newKey: Bytes, options?: Options): string;

/**
 * null when `cipher` is canonical (as an encoder writes it); else what is
 * not, in the words the command-line tool uses, such as "odd length".
 */
export function check(cipher: Cipher, options?: Options): string | null;

export function encodeMany(texts: Iterable<Item<Bytes>>, key: Bytes, options?: ManyOptions): (string | null)[];
/**
 * Decodes each cipher text as decode does. The Uint8Arrays of one call are
 * views of a few shared ArrayBuffers (one per batch of items), each its
 * own bytes only.
 */
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Uint8Array, options?: ManyOptions & { encoding?: undefined }): (Uint8Array | null)[];
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, options: ManyOptions & { encoding: Encoding }): (string | null)[];
export function decodeMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, options?: ManyOptions): (Uint8Array | string | null)[];
export function rekeyMany(ciphers: Iterable<Item<Cipher>>, key: Bytes, newKey: Bytes, options?: ManyOptions): (string | null)[];
/** null for a missing item, a failing one under errors: "null", and a canonical one: all three read as "nothing to report". */
export function checkMany(ciphers: Iterable<Item<Cipher>>, options?: ManyOptions): (string | null)[];
