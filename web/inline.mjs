// Writes the page as one file: app.js inlined into index.html, and the
// worker that does the page's work (worker.js with the package's modules, the
// WebAssembly module among them in base64) as a script block that the page
// starts from a Blob, so that it works from a static server and from file://
// alike, with nothing to fetch.
//
//   node inline.mjs WEB_DIR PACKAGE_DIR OUT_FILE
//
// Each module becomes a function whose result holds its exports; an import
// of the form `import { a, b } from "./x.js"` or `import * as n from
// "./x.js"` takes them from there. That is all these modules use.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";

const [web, pkg, out] = process.argv.slice(2);

function inlined(name, source, known) {
  const exported = [];
  let code = source.replace(/^export (?:async )?(?:function|class|const|let) (\w+)/gm,
    (whole, id) => {
      exported.push(id);
      return whole.slice("export ".length);
    });
  code = code.replace(/^import (\{[^}]*\}|\* as \w+) from "\.\/([\w.]+)";$/gm, (_, what, file) => {
    if (!known.has(file)) throw new Error(`${name} imports ${file}, which is not inlined`);
    const binding = what.startsWith("*") ? what.slice("* as ".length) : what;
    return `const ${binding} = ${known.get(file)};`;
  });
  if (/^\s*(import|export)\b/m.test(code)) throw new Error(`${name}: an import or export is left`);
  return { code, exported };
}

const modules = [["module.js", pkg], ["encodings.js", pkg], ["index.js", pkg]];
const known = new Map();
const parts = [];
modules.forEach(([file, dir], i) => {
  const { code, exported } = inlined(file, readFileSync(join(dir, file), "utf8"), known);
  const id = `module${i}`;
  parts.push(`// ${file}\nconst ${id} = await (async () => {\n${code}\n` +
             `return { ${exported.join(", ")} };\n})();`);
  known.set(file, id);
});
known.set("varnok.js", known.get("index.js"));
parts.push(`// worker.js\n${inlined("worker.js", readFileSync(join(web, "worker.js"), "utf8"), known).code}`);

// A classic worker: its handler is in place at once, and holds what comes
// before the package is ready.
const worker = [
  '"use strict";',
  "const queued = [];",
  "self.onmessage = (event) => { queued.push(event); };",
  "(async () => {",
  ...parts,
  "for (const event of queued.splice(0)) self.onmessage(event);",
  "})().catch((error) => postMessage({ type: \"failed\", message: String(error?.message ?? error) }));",
].join("\n");
const app = inlined("app.js", readFileSync(join(web, "app.js"), "utf8"), new Map()).code;

// Neither block may end its script element, nor open a comment in it.
for (const [name, code] of [["the worker", worker], ["app.js", app]]) {
  if (/<\/script|<!--/i.test(code)) throw new Error(`${name} holds </script or <!--`);
}
const page = readFileSync(join(web, "index.html"), "utf8");
const tag = '<script type="module" src="app.js"></script>';
if (!page.includes(tag)) throw new Error(`index.html has no ${tag}`);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, page.replace(tag, () =>
  `<script type="text/plain" id="worker-source">\n${worker}\n</script>\n` +
  `<script type="module">\n${app}\n</script>`));
