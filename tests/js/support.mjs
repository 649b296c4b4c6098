// What the package's tests share: the package as built (VARNOK_JS_PACKAGE,
// its staged folder), bytes from hexadecimal and text, and the known
// answers.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

export const packageDir = process.env.VARNOK_JS_PACKAGE;
if (!packageDir) throw new Error("VARNOK_JS_PACKAGE must name the staged package's folder");
export const varnok = await import(pathToFileURL(join(packageDir, "index.js")).href);

export const bytes = (text) => new TextEncoder().encode(text);
export const hex = (h) => Uint8Array.from(h.match(/../g) ?? [], (p) => parseInt(p, 16));
export const toHex = (b) => Array.from(b, (x) => x.toString(16).toUpperCase().padStart(2, "0")).join("");

// The known answers, each { name, use, key, text, cipher } as bytes (cipher
// as a string), from the shared file in VARNOK_KNOWN_ANSWERS: the rows that
// hold in this build (those of its fallback key's letter among the
// empty-key ones).
export function knownAnswers() {
  const file = process.env.VARNOK_KNOWN_ANSWERS;
  if (!file) throw new Error("VARNOK_KNOWN_ANSWERS must name the known answers file");
  const letter = String.fromCharCode(varnok.FALLBACK_KEY[0]);
  const rows = [];
  for (const line of readFileSync(file, "latin1").split("\n")) {
    if (line.trim() === "" || line.startsWith("#")) continue;
    const [name, use, fallback, key, text, cipher] = line.trim().split(/\s+/);
    if (fallback !== "-" && fallback !== letter) continue;
    rows.push({
      name, use,
      key: key === "-" ? new Uint8Array() : hex(key),
      text: text === "-" ? new Uint8Array() : hex(text),
      cipher,
    });
  }
  if (rows.length < 10) throw new Error(`${file}: only ${rows.length} known answers`);
  return rows;
}

// Encodes `text` under every seed until one gives `seedPair`, as the
// package draws its seeds afresh and cannot be handed one.
export function encodeWithSeed(text, key, seedPair) {
  for (let round = 0; round < 64; ++round) {
    const found = varnok.encodeMany(Array(4096).fill(text), key).find((c) => c.startsWith(seedPair));
    if (found) return found;
  }
  throw new Error(`no encode drew the seed ${seedPair}`);
}
