// Writes the page as one file: app.js and the package's modules (the
// WebAssembly module among them, in base64) inlined into index.html, so that
// it works from a static server and from file:// alike, with nothing to
// fetch.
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
parts.push(`// app.js\n${inlined("app.js", readFileSync(join(web, "app.js"), "utf8"), known).code}`);

const script = parts.join("\n");
if (script.includes("</script")) throw new Error("a module holds </script");
const page = readFileSync(join(web, "index.html"), "utf8");
const tag = '<script type="module" src="app.js"></script>';
if (!page.includes(tag)) throw new Error(`index.html has no ${tag}`);
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, page.replace(tag, () => `<script type="module">\n${script}\n</script>`));
