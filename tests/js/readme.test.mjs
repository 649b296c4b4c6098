// The examples in the package's README and the project's, run as written
// against the staged package.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";

import { packageDir } from "./support.mjs";

const source = pathToFileURL(join(packageDir, "index.js")).href;

function blocks(file) {
  const text = readFileSync(new URL(file, import.meta.url), "utf8");
  return [...text.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);
}

// A block that calls require() is CommonJS, run as such; the others are ES
// modules.
async function run(code) {
  if (/\brequire\(/.test(code)) {
    const script = code.replace(/require\("varnok"\)/g, `require(${JSON.stringify(join(packageDir, "index.cjs"))})`);
    execFileSync(process.execPath, ["--input-type=commonjs", "-e", script], { stdio: "inherit" });
    return;
  }
  const module = code.replace(/from "varnok"/g, `from ${JSON.stringify(source)}`);
  await import(`data:text/javascript,${encodeURIComponent(module)}`);
}

test("the examples in both READMEs run", async () => {
  const found = [...blocks("../../npm/README.md"), ...blocks("../../README.md")];
  assert.ok(found.length >= 2);
  for (const code of found) await run(code);
});
