// Worker threads, each importing the package and so holding its own
// WebAssembly instance, all at work at once.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Worker } from "node:worker_threads";

import { packageDir } from "./support.mjs";

const body = `
  import { parentPort, workerData } from "node:worker_threads";
  import { pathToFileURL } from "node:url";
  const varnok = await import(pathToFileURL(workerData.dir + "/index.js").href);
  const key = new TextEncoder().encode("worker " + workerData.n);
  const texts = [];
  for (let i = 0; i < 20000; ++i) texts.push(new TextEncoder().encode("item " + i + " of " + workerData.n));
  let failures = 0;
  for (let round = 0; round < 5; ++round) {
    const back = varnok.decodeMany(varnok.encodeMany(texts, key), key);
    back.forEach((b, i) => { if (Buffer.compare(Buffer.from(b), Buffer.from(texts[i])) !== 0) ++failures; });
    try { varnok.decode("ZZ", key); ++failures; } catch (e) { if (!(e instanceof varnok.ConvertError)) ++failures; }
  }
  // Each instance has its own memory: a large item here leaves the others alone.
  const big = varnok.decode(varnok.encode(new Uint8Array(1 << 22).fill(7), key), key);
  if (big.length !== 1 << 22 || big.some((b) => b !== 7)) ++failures;
  parentPort.postMessage({ failures, sample: varnok.decode(varnok.encode(texts[0], key), key) });
`;

test("eight workers, each with its own instance, at once", async () => {
  const url = new URL(`data:text/javascript,${encodeURIComponent(body)}`);
  const runs = Array.from({ length: 8 }, (_, n) => new Promise((resolve, reject) => {
    const worker = new Worker(url, { workerData: { dir: packageDir, n } });
    worker.once("message", resolve);
    worker.once("error", reject);
    worker.once("exit", (code) => code !== 0 && reject(new Error(`worker ${n} exited ${code}`)));
  }));
  const results = await Promise.all(runs);
  results.forEach(({ failures, sample }, n) => {
    assert.equal(failures, 0, `worker ${n}`);
    assert.equal(Buffer.from(sample).toString(), `item 0 of ${n}`);
  });
});
