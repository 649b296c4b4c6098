// Writes the CommonJS form of the package's modules, so that require()
// finds the same code as import: each FILE.js in DIR becomes FILE.cjs,
// its imports of "./x.js" requires of "./x.cjs" and its exports properties
// of `exports` (a `let` as a getter, since it is set once the module is
// loaded). Only the forms these modules use are taken; anything else left
// over is an error, not a silent half-conversion.
//
//   node make_cjs.mjs DIR FILE.js...
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const [dir, ...files] = process.argv.slice(2);

function converted(name, source) {
  const exported = [];
  let code = source.replace(/^export (?:async )?(function|class|const|let) (\w+)/gm,
    (whole, what, id) => {
      exported.push({ id, live: what === "let" });
      return whole.slice("export ".length);
    });
  code = code.replace(/^import (\{[^}]*\}|\* as \w+) from "\.\/([\w.]+)\.js";$/gm,
    (_, what, file) => {
      const binding = what.startsWith("*") ? what.slice("* as ".length)
                                           : what.replace(/\b(\w+) as (\w+)\b/g, "$1: $2");
      return `const ${binding} = require("./${file}.cjs");`;
    });
  if (/^\s*(import|export)\b|\bimport\.meta\b|\bimport\(/m.test(code)) {
    throw new Error(`${name}: an import or export is left that make_cjs.mjs does not convert`);
  }
  const properties = exported.map(({ id, live }) =>
    live ? `  ${id}: { enumerable: true, get: () => ${id} },`
         : `  ${id}: { enumerable: true, value: ${id} },`);
  return `"use strict";\n// Generated from ${name} by make_cjs.mjs.\n${code}\n` +
         `Object.defineProperties(exports, {\n${properties.join("\n")}\n});\n`;
}

for (const file of files) {
  if (!file.endsWith(".js")) throw new Error(`${file}: not a .js module`);
  const source = readFileSync(join(dir, file), "utf8");
  writeFileSync(join(dir, file.replace(/\.js$/, ".cjs")), converted(file, source));
}
