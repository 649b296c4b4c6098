// Texts and keys given as strings, converted to and from bytes through the
// core's table of a code page (Windows' own conversions, the table the tool,
// the Python module and the database functions convert through), read from
// the WebAssembly module once per encoding. A WHATWG label (windows-1252,
// shift_jis, gbk, ...) keeps its WHATWG meaning and names the Windows page
// that WHATWG's encoding stands for; any other name is the core's (cp1252,
// cp932, 1252, cp850, ...). Decoding goes through TextDecoder only where it
// agrees with the table for every byte and every pair of the page, as probed
// here; elsewhere through the table.

const NONE = 0xffff; // no bytes, or no character
const LEAD = 0xfffe;
const PAIR = 0x10000; // table entries at or above this are lead << 8 | trail

function hex(n, width) {
  return n.toString(16).toUpperCase().padStart(width, "0");
}

// The Windows page of each WHATWG encoding that has one in the core.
const WINDOWS_PAGES = new Map([
  ["shift_jis", "932"], ["gbk", "936"], ["euc-kr", "949"], ["big5", "950"],
  ["ibm866", "866"], ["koi8-r", "20866"], ["koi8-u", "21866"], ["windows-874", "874"],
]);

function pageName(label) {
  let encoding;
  try {
    encoding = new TextDecoder(label).encoding;
  } catch {
    return { name: label, page: label, whatwg: false };
  }
  return { name: encoding, page: WINDOWS_PAGES.get(encoding) ?? encoding, whatwg: true };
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
  // `tableOf(page)` gives the core's table of the page, or throws the core's
  // refusal as a RangeError.
  constructor(label, tableOf) {
    const { name, page, whatwg } = pageName(label);
    this.name = name;
    const { decode, encode } = tableOf(page);
    this.bmp = new Int32Array(0x10000).fill(NONE);
    this.astral = new Map();
    this.units = new Array(256).fill(null); // what each byte alone decodes to
    this.pairs = new Map(); // lead << 8 | trail: what each valid pair decodes to
    let leads = 0;
    for (let b = 0; b < 256; ++b) {
      if (decode[b] === LEAD) {
        ++leads;
        for (let t = 0; t < 256; ++t) {
          const c = decode[256 + (b << 8 | t)];
          if (c !== NONE) this.pairs.set(b << 8 | t, String.fromCharCode(c));
        }
      } else if (decode[b] !== NONE) {
        this.units[b] = String.fromCharCode(decode[b]);
      }
    }
    for (let c = 0; c < 0x10000; ++c) {
      const bytes = encode[c];
      if (bytes !== NONE) this.bmp[c] = bytes < 0x100 ? bytes : PAIR | bytes;
    }
    this.single = leads === 0;
    this.decoder = whatwg ? new TextDecoder(name, { fatal: true }) : null;
    this.byTable = !this.decoderAgrees(decode);
    // Each byte one UTF-16 unit: a batch's texts can be decoded in one call
    // and cut at their byte offsets.
    this.oneUnit = this.single && !this.byTable;
  }

  // Whether TextDecoder reads every byte and every pair as the table does.
  decoderAgrees(decode) {
    if (this.decoder === null) return false;
    const decoder = new TextDecoder(this.name, { fatal: true });
    const read = (c) => (c === NONE ? null : c === LEAD ? "" : String.fromCharCode(c));
    for (let b = 0; b < 256; ++b) {
      if (probe(decoder, Uint8Array.of(b)) !== read(decode[b])) return false;
      // Between two letters, so that a decoder that moves or swallows a byte shows.
      if (b < 0x80 && probe(decoder, Uint8Array.of(0x41, b, 0x41)) !== `A${read(b)}A`) return false;
      if (decode[b] !== LEAD) continue;
      for (let t = 0; t < 256; ++t) {
        const c = decode[256 + (b << 8 | t)];
        if (probe(decoder, Uint8Array.of(b, t)) !== (c === NONE ? null : String.fromCharCode(c))) {
          return false;
        }
      }
    }
    return true;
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

  // `bytes` as text for a message: what does not decode as \xHH.
  decodeShown(bytes) {
    try {
      return this.decodeByTable(bytes, "");
    } catch {
      return Array.from(bytes, (b) => (b < 0x80 ? String.fromCharCode(b) : `\\x${hex(b, 2)}`))
        .join("");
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

// The codec for an encoding, made once per label; `tableOf` reads the core's
// table of a page (see Codec).
export function codecFor(label, tableOf) {
  if (typeof label !== "string") {
    throw new TypeError(`options.encoding must be a string, not ${typeof label}`);
  }
  let codec = codecs.get(label);
  if (codec === undefined) {
    codec = new Codec(label, tableOf);
    codecs.set(label, codec);
  }
  return codec;
}
