// Texts and keys given as strings, converted to and from bytes through a
// WHATWG encoding. Decoding is TextDecoder's, in fatal mode; encoding uses
// a table built once per encoding by decoding every byte and every lead and
// trail pair with that same TextDecoder and inverting the result, so that a
// character is accepted only where it decodes back to itself.
//
// Cipher text is ASCII and has to stay so, and the host programs' code pages
// are single- or double-byte: an encoding is accepted where ASCII is ASCII
// and characters take one or two bytes, as the tool and the Python module
// accept them. Some decoders (Node's shift_jis, through ICU) move or drop a
// few ASCII control bytes; where printable ASCII, tab and line breaks are
// intact, ASCII is taken as ASCII here and the rest decoded through the
// decoder's own results for each character, kept from the probe.

const NONE = -1;
const PAIR = 0x10000; // table entries at or above this are lead << 8 | trail

function escapeName(name) {
  return String(name).replace(/[^\x20-\x7e]|\\/g, (c) =>
    c === "\\" ? "\\\\" : `\\u${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")}`);
}

function hex(n, width) {
  return n.toString(16).toUpperCase().padStart(width, "0");
}

// What decoding `bytes` alone gives: a string, "" for bytes that start a
// longer character, or null for bytes that are not valid.
function probe(decoder, bytes) {
  let text;
  try {
    text = decoder.decode(bytes, { stream: true });
  } catch {
    text = null;
  }
  try {
    decoder.decode();
  } catch {
    // The end of an incomplete character; the decoder is ready again.
  }
  return text;
}

export class Codec {
  constructor(label) {
    let decoder;
    try {
      decoder = new TextDecoder(label, { fatal: true });
    } catch {
      throw new RangeError(
        `unknown encoding '${escapeName(label)}' (WHATWG names such as windows-1252 or shift_jis)`);
    }
    this.name = decoder.encoding;
    this.decoder = decoder;
    this.bmp = new Int32Array(0x10000).fill(NONE);
    this.astral = new Map();
    this.single = true;
    this.units = new Array(256).fill(null); // what each byte alone decodes to
    this.pairs = new Map(); // lead << 8 | trail: what each valid pair decodes to
    this.byTable = false; // whether ASCII control bytes need decoding here
    this.build(new TextDecoder(label, { fatal: true }));
  }

  refuse(why) {
    return new RangeError(
      `encoding '${this.name}' cannot be used: ${why}; use an encoding in which ASCII is ASCII ` +
      "and characters take one or two bytes, such as windows-1252 or shift_jis");
  }

  build(decoder) {
    const leads = [];
    const units = []; // [string, entry], in the order in which they win
    for (let b = 0; b < 256; ++b) {
      const ascii = String.fromCharCode(b);
      const text = b < 0x80 ? probe(decoder, Uint8Array.of(0x41, b, 0x41)) : probe(decoder, Uint8Array.of(b));
      if (b < 0x80) {
        if (text === `A${ascii}A`) {
          this.units[b] = ascii;
          continue;
        }
        if ((b >= 0x20 && b < 0x7f) || b === 0x09 || b === 0x0a || b === 0x0d) {
          throw this.refuse("ASCII characters are not single bytes of their own");
        }
        this.byTable = true;
        this.units[b] = ascii;
        continue;
      }
      if (text === "") leads.push(b);
      else if (text !== null) {
        units.push([text, b]);
        this.units[b] = text;
      }
    }
    // Where two byte sequences decode to one character, the one that the
    // encoding's own encoder would write wins: the standard rows, not the
    // extensions that repeat them (shift_jis: leads ED and EE repeat FA to
    // FC; big5: leads 81 to A0 repeat characters of the later rows).
    const later = (lead) =>
      (this.name === "shift_jis" && (lead === 0xed || lead === 0xee)) ||
      (this.name === "big5" && lead < 0xa1);
    const pairs = [];
    const laterPairs = [];
    for (const lead of leads) {
      for (let trail = 0; trail < 256; ++trail) {
        const text = probe(decoder, Uint8Array.of(lead, trail));
        if (text === "") throw this.refuse("some of its characters take more than two bytes");
        if (text === null) continue;
        (later(lead) ? laterPairs : pairs).push([text, PAIR | lead << 8 | trail]);
        this.pairs.set(lead << 8 | trail, text);
      }
    }
    this.single = leads.length === 0;
    // Each byte one UTF-16 unit: a batch's texts can be decoded in one call
    // and cut at their byte offsets.
    this.oneUnit = this.single && !this.byTable &&
      this.units.every((text) => text === null || text.length === 1);
    for (let b = 0; b < 0x80; ++b) this.bmp[b] = b;
    for (const [text, entry] of [...units, ...pairs, ...laterPairs]) {
      const codePoint = text.codePointAt(0);
      // A sequence that decodes to more than one character (big5 has four)
      // has no character of its own to be found by.
      if (String.fromCodePoint(codePoint) !== text) continue;
      if (codePoint < 0x10000) {
        if (this.bmp[codePoint] === NONE) this.bmp[codePoint] = entry;
      } else if (!this.astral.has(codePoint)) {
        this.astral.set(codePoint, entry);
      }
    }
  }

  // Writes `text`'s bytes into out[at..] (out must hold 2 * text.length
  // more bytes) and returns where they end. Throws a RangeError, naming the
  // character, for one that the encoding cannot hold exactly.
  encodeInto(text, out, at, role) {
    const { bmp } = this;
    for (let i = 0; i < text.length; ++i) {
      let unit = text.charCodeAt(i);
      if (unit < 0x80) {
        out[at++] = unit;
        continue;
      }
      let entry = NONE;
      if (unit >= 0xd800 && unit < 0xdc00 && i + 1 < text.length) {
        const low = text.charCodeAt(i + 1);
        if (low >= 0xdc00 && low < 0xe000) {
          unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
          entry = this.astral.get(unit) ?? NONE;
        }
      } else if (unit < 0xd800 || unit >= 0xe000) {
        entry = bmp[unit];
      }
      if (entry === NONE) {
        throw new RangeError(
          `${role}: character U+${hex(unit, 4)} at character ${i + 1} has no ${this.name} ` +
          "equivalent");
      }
      if (unit >= 0x10000) ++i;
      if (entry >= PAIR) {
        out[at++] = (entry >> 8) & 0xff;
        out[at++] = entry & 0xff;
      } else {
        out[at++] = entry;
      }
    }
    return at;
  }

  encode(text, role) {
    const out = new Uint8Array(2 * text.length);
    return out.subarray(0, this.encodeInto(text, out, 0, role));
  }

  // The string `bytes` stand for; a RangeError where they are not valid in
  // the encoding.
  decode(bytes, role) {
    if (this.byTable) return this.decodeByTable(bytes, role);
    // Streaming, then the end: Node 20 reads windows-1252 as ISO-8859-1 in
    // one-shot calls (80-9F as C1 controls), and right in streaming ones.
    try {
      const text = this.decoder.decode(bytes, { stream: true });
      return text + this.decoder.decode();
    } catch (error) {
      this.decoder = new TextDecoder(this.name, { fatal: true });
      throw new RangeError(`${role}: the bytes are not valid ${this.name}`, { cause: error });
    }
  }

  decodeByTable(bytes, role) {
    const parts = [];
    for (let i = 0; i < bytes.length;) {
      let text = this.units[bytes[i]];
      let size = 1;
      if (text === null && i + 1 < bytes.length) {
        text = this.pairs.get(bytes[i] << 8 | bytes[i + 1]) ?? null;
        size = 2;
      }
      if (text === null) {
        throw new RangeError(
          `${role}: the bytes are not valid ${this.name} at byte ${i + 1} (0x${hex(bytes[i], 2)})`);
      }
      parts.push(text);
      i += size;
    }
    return parts.join("");
  }
}

const codecs = new Map();

// The codec for a WHATWG encoding label, made once per label.
export function codecFor(label) {
  if (typeof label !== "string") {
    throw new TypeError(`options.encoding must be a string, not ${typeof label}`);
  }
  let codec = codecs.get(label);
  if (codec === undefined) {
    codec = new Codec(label);
    codecs.set(label, codec);
  }
  return codec;
}
