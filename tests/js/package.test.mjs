// The package as a user gets it: `npm pack`, then `npm install --offline` of
// the tarball into an empty scratch project, and an import and a require()
// from there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { test } from "node:test";

import { packageDir } from "./support.mjs";

test("the packed tarball installs offline into an empty project and imports", () => {
  const scratch = mkdtempSync(join(process.env.VARNOK_JS_SCRATCH ?? tmpdir(), "npm-install-"));
  try {
    const npm = (args, cwd) => execFileSync("npm", args, {
      cwd, encoding: "utf8", env: { ...process.env, npm_config_cache: join(scratch, "cache") } });
    const packed = JSON.parse(npm(["pack", "--json", "--pack-destination", scratch, packageDir],
                                  scratch));
    const files = packed[0].files.map((f) => f.path).sort();
    assert.deepEqual(files, ["LICENSE", "README.md", "encodings.cjs", "encodings.js", "index.cjs",
                             "index.d.cts", "index.d.ts", "index.js", "module.cjs", "module.js",
                             "package.json", "page.html"]);
    const project = join(scratch, "project");
    execFileSync("mkdir", ["-p", project]);
    writeFileSync(join(project, "package.json"), JSON.stringify({ name: "scratch", type: "module",
                                                                  private: true }));
    npm(["install", "--offline", "--no-audit", "--no-fund", join(scratch, packed[0].filename)],
        project);
    const installed = JSON.parse(readFileSync(join(project, "node_modules/varnok/package.json")));
    assert.equal(installed.dependencies, undefined);
    assert.deepEqual(readdirSync(join(project, "node_modules")).filter((n) => !n.startsWith(".")),
                     ["varnok"]);
    writeFileSync(join(project, "use.mjs"), `
      import { encode, decode, version } from "varnok";
      const key = new TextEncoder().encode("k");
      const text = decode(encode("naïve", "k", { encoding: "windows-1252" }), "k", { encoding: "windows-1252" });
      console.log(JSON.stringify({ version, text, bytes: Array.from(decode(encode(key, key), key)) }));
    `);
    const out = JSON.parse(execFileSync(process.execPath, ["use.mjs"], { cwd: project, encoding: "utf8" }));
    assert.deepEqual(out, { version: installed.version, text: "naïve", bytes: [0x6b] });
    // require() from CommonJS, also from an .mjs beside it through
    // createRequire: the same API, working without an await.
    const use = `
      const v = require("varnok");
      const key = new TextEncoder().encode("k");
      const back = v.decode(v.encode("naïve", "k", { encoding: "windows-1252" }), "k", { encoding: "windows-1252" });
      let refused = null;
      try { v.decode("00100317A", key, { strict: true }); } catch (e) { refused = e instanceof v.NotCanonicalError; }
      console.log(JSON.stringify({ keys: Object.keys(v).sort(), version: v.version, back, refused,
                                   ready: v.ready instanceof Promise }));
    `;
    writeFileSync(join(project, "use.cjs"), use);
    writeFileSync(join(project, "keys.mjs"), `
      import * as v from "varnok";
      import { createRequire } from "node:module";
      const required = createRequire(import.meta.url)("varnok");
      console.log(JSON.stringify({ imported: Object.keys(v).sort(), required: Object.keys(required).sort(),
                                   differ: v.encode !== required.encode }));
    `);
    const run = (file) => JSON.parse(execFileSync(process.execPath, [file], { cwd: project, encoding: "utf8" }));
    const required = run("use.cjs");
    assert.deepEqual(required, { keys: required.keys, version: installed.version, back: "naïve",
                                 refused: true, ready: true });
    const both = run("keys.mjs");
    assert.deepEqual(both.required, both.imported);
    assert.ok(both.imported.includes("decodeMany") && both.imported.includes("ready"));
    assert.deepEqual(required.keys, both.imported);
    assert.equal(both.differ, true);
    // The package's own fields: each condition with its types, and a main
    // that is the CommonJS file it names.
    assert.deepEqual(installed.exports["."], {
      import: { types: "./index.d.ts", default: "./index.js" },
      require: { types: "./index.d.cts", default: "./index.cjs" },
    });
    assert.equal(installed.main, "./index.cjs");
    // The support page, by its path in the package.
    const page = execFileSync(process.execPath, ["-e",
      'process.stdout.write(require("fs").readFileSync(require.resolve("varnok/page.html"), "utf8"))'],
      { cwd: project, encoding: "utf8" });
    assert.match(page, /<title>/);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});

test("where the module may not be compiled synchronously, ready settles and calls wait for it", () => {
  // As on a browser's main thread that refuses synchronous compiling.
  const script = `
    WebAssembly.Module = function Module() { throw new RangeError("refused on this thread"); };
    const v = await import(${JSON.stringify(pathToFileURL(join(packageDir, "index.js")).href)});
    let early;
    try { v.encode(new Uint8Array(1), new Uint8Array(1)); } catch (e) { early = e.message; }
    await v.ready;
    const later = v.decode(v.encode(new Uint8Array([7]), new Uint8Array(1)), new Uint8Array(1))[0];
    console.log(JSON.stringify({ early, later, version: typeof v.version, key: v.FALLBACK_KEY.length }));
  `;
  const out = JSON.parse(execFileSync(process.execPath, ["--input-type=module", "-e", script],
                                      { encoding: "utf8" }));
  assert.deepEqual(out, {
    early: "varnok: the WebAssembly module is still loading: await ready before the first call",
    later: 7, version: "string", key: 9 });
});
