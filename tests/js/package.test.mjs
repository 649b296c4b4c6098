// The package as a user gets it: `npm pack`, then `npm install --offline` of
// the tarball into an empty scratch project, and an import from there.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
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
    assert.deepEqual(files, ["LICENSE", "README.md", "encodings.js", "index.d.ts", "index.js",
                             "module.js", "package.json"]);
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
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
});
