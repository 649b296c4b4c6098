// Writes the WebAssembly module as a JavaScript module that holds it in
// base64, so that the package loads it the same way in Node, in browsers and
// in a page opened from a file.
//
//   node embed_module.mjs varnok.wasm module.js
import { readFileSync, writeFileSync } from "node:fs";

const [wasm, out] = process.argv.slice(2);
const base64 = readFileSync(wasm).toString("base64");
writeFileSync(out, `// Generated from varnok.wasm by embed_module.mjs.\nexport const wasmBase64 =\n  "${base64}";\n`);
