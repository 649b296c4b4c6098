// Texts and keys given as strings, converted to and from bytes through a
// WHATWG encoding. Decoding is TextDecoder's, in fatal mode; encoding uses
// a table built once per encoding by decoding every byte and every lead and
// trail pair with that same TextDecoder and inverting the result, so that a
// character is accepted only where it decodes back to itself.
//
// Cipher text is ASCII and has to stay so, and the host programs' code pages
// are single- or double-byte: the core's code-page rule (ASCII is ASCII and
// characters take one or two bytes), the tool's and the Python module's,
// judges each encoding from what the decoder makes of its bytes. Node's
// shift_jis (ICU's tables) moves or drops three ASCII control bytes; where
// the rest of ASCII is intact, those are taken as ASCII here and the rest
// decoded through the decoder's own results for each character, kept from
// the probe.

const NONE = -1;
const PAIR = 0x10000; // table entries at or above this are lead << 8 | trail
// Reads for the core's rule, beside code points.
const INVALID = -1;
const INCOMPLETE = -2;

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
  constructor(label, judge) {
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
    this.build(new TextDecoder(label, { fatal: true }), label, judge);
  }

  // Probes the decoder, has the core judge the encoding by the rule from
  // what it found (judge returns the refusal message, or null), then builds
  // the tables.
  build(decoder, label, judge) {
    const singles = new Int32Array(256).fill(INVALID);
    const pairs = new Int32Array(256 * 256).fill(INVALID);
    const read = (text) => {
      if (text === "") return INCOMPLETE;
      if (text === null) return INVALID;
      const codePoint = text.codePointAt(0);
      return String.fromCodePoint(codePoint) === text ? codePoint : INVALID;
    };
    // Each ASCII byte between two letters, so that a decoder that moves or
    // swallows it shows.
    // Only the three control bytes that ICU's Shift_JIS tables move (1A, 1C
    // and 7F) are taken as ASCII over the decoder's word, and only where the
    // rest of ASCII is intact.
    const intact = [];
    let printable = true;
    for (let b = 0; b < 0x80; ++b) {
      const ascii = String.fromCharCode(b);
      intact[b] = probe(decoder, Uint8Array.of(0x41, b, 0x41)) === `A${ascii}A`;
      if (!intact[b] && b !== 0x1a && b !== 0x1c && b !== 0x7f) printable = false;
    }
    for (let b = 0; b < 256; ++b) {
      if (b < 0x80 && (intact[b] || printable)) {
        if (!intact[b]) this.byTable = true;
        singles[b] = b;
        this.units[b] = String.fromCharCode(b);
        continue;
      }
      const text = probe(decoder, Uint8Array.of(b));
      singles[b] = read(text);
      if (text !== "" && text !== null) this.units[b] = text;
    }
    const leads = [];
    for (let b = 0; b < 256; ++b) if (singles[b] === INCOMPLETE) leads.push(b);
    // With ASCII broken the rule refuses before it looks at pairs.
    if (printable) {
      for (const lead of leads) {
        for (let trail = 0; trail < 256; ++trail) {
          const text = probe(decoder, Uint8Array.of(lead, trail));
          pairs[256 * lead + trail] = read(text);
          if (text !== "" && text !== null) this.pairs.set(lead << 8 | trail, text);
        }
      }
    }
    const ascii = Uint8Array.from({ length: 128 }, (_, c) => (singles[c] === c ? 1 : 0));
    const refusal = judge(label, singles, pairs, ascii);
    if (refusal !== null) throw new RangeError(refusal);

    // Where two byte sequences decode to one character, the one that the
    // encoding's own encoder would write wins: the standard rows, not the
    // extensions that repeat them (shift_jis: leads ED and EE repeat FA to
    // FC; big5: leads 81 to A0 repeat characters of the later rows).
    const later = (lead) =>
      (this.name === "shift_jis" && (lead === 0xed || lead === 0xee)) ||
      (this.name === "big5" && lead < 0xa1);
    const order = [];
    for (let b = 0x80; b < 256; ++b) if (this.units[b] !== null) order.push([this.units[b], b]);
    const laterPairs = [];
    for (const [at, text] of this.pairs) {
      (later(at >> 8) ? laterPairs : order).push([text, PAIR | at]);
    }
    order.push(...laterPairs);
    this.single = leads.length === 0;
    // Each byte one UTF-16 unit: a batch's texts can be decoded in one call
    // and cut at their byte offsets.
    this.oneUnit = this.single && !this.byTable &&
      this.units.every((text) => text === null || text.length === 1);
    for (let b = 0; b < 0x80; ++b) this.bmp[b] = b;
    for (const [text, entry] of order) {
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
    // Joined a run at a time: an array of one part a character would pass
    // V8's array limit (and abort the process) long before the string's.
    const runs = [];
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
      if (parts.length === 65536) runs.push(parts.splice(0).join(""));
      i += size;
    }
    runs.push(parts.join(""));
    return runs.join("");
  }
}

const codecs = new Map();

// The codec for a WHATWG encoding label, made once per label; `judge`
// applies the core's code-page rule (see Codec.build).
export function codecFor(label, judge) {
  if (typeof label !== "string") {
    throw new TypeError(`options.encoding must be a string, not ${typeof label}`);
  }
  let codec = codecs.get(label);
  if (codec === undefined) {
    codec = new Codec(label, judge);
    codecs.set(label, codec);
  }
  return codec;
}
