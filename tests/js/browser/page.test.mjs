// The support page in Debian's headless Chromium, driven through the DevTools
// protocol with puppeteer-core (which downloads no browser): items and keys
// typed, the results checked against the shared known answers, no request
// leaving the page, and a screenshot kept in the build tree.
//
// VARNOK_WEB_PAGE: the built page; VARNOK_BROWSER_DEPS: where npm ci put
// puppeteer-core; VARNOK_KNOWN_ANSWERS; VARNOK_SCREENSHOT: where the
// screenshot goes. Chromium is the one on PATH, or VARNOK_CHROMIUM.
import assert from "node:assert/strict";
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { delimiter, dirname, join } from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set`);
  return value;
};
const pagePath = env("VARNOK_WEB_PAGE");
const require = createRequire(join(env("VARNOK_BROWSER_DEPS"), "package.json"));
const puppeteer = require("puppeteer-core");

function chromium() {
  if (process.env.VARNOK_CHROMIUM) return process.env.VARNOK_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    try {
      accessSync(join(dir, "chromium"), constants.X_OK);
      return join(dir, "chromium");
    } catch {
      // not in this folder
    }
  }
  throw new Error("chromium is not on PATH (Debian package chromium)");
}

// The known answers that a person can type: decode vectors whose key is
// printable ASCII, whose cipher text has no spaces, and whose text is not
// empty.
const fallback = env("VARNOK_FALLBACK_KEY")[0];
function vectors() {
  const rows = [];
  for (const line of readFileSync(env("VARNOK_KNOWN_ANSWERS"), "latin1").split("\n")) {
    if (line.trim() === "" || line.startsWith("#")) continue;
    const [name, use, letter, key, text, cipher] = line.trim().split(/\s+/);
    if (use === "encode" || (letter !== "-" && letter !== fallback) || text === "-") continue;
    const keyBytes = key === "-" ? [] : key.match(/../g).map((h) => parseInt(h, 16));
    if (!keyBytes.every((b) => b >= 0x20 && b < 0x7f)) continue;
    rows.push({ name, key: String.fromCharCode(...keyBytes),
                text: text.match(/../g).map((h) => parseInt(h, 16)), cipher });
  }
  return rows;
}

// The text as the page shows it: read as windows-1252 (streaming, as
// Node 20's one-shot windows-1252 is ISO-8859-1), control characters as \xHH.
function shown(bytes) {
  const text = new TextDecoder("windows-1252").decode(Uint8Array.from(bytes), { stream: true });
  return text.replace(/[\x00-\x1f\x7f]/g,
    (c) => `\\x${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`);
}

let browser;
let server;
let origin;
const served = [];
const profile = mkdtempSync(join(tmpdir(), "varnok-chromium-"));

before(async () => {
  const html = readFileSync(pagePath);
  server = createServer((request, response) => {
    served.push(request.url);
    if (request.url === "/" || request.url === "/index.html") {
      response.writeHead(200, { "content-type": "text/html; charset=utf-8" });
      response.end(html);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await puppeteer.launch({
    executablePath: chromium(),
    headless: true,
    userDataDir: profile,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync",
           ...(process.getuid?.() === 0 ? ["--no-sandbox"] : [])],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => server?.close(resolve));
  rmSync(profile, { recursive: true, force: true });
});

// A page at `url` whose every request is recorded.
async function open(url) {
  const page = await browser.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.setViewport({ width: 1100, height: 900 });
  await page.goto(url);
  await page.waitForSelector("html[data-ready=true]");
  return { page, requests, errors };
}

async function typeInto(page, selector, text) {
  await page.$eval(selector, (field) => { field.value = ""; });
  await page.type(selector, text);
}

async function rows(page) {
  return page.$$eval("#results tbody tr", (trs) => trs.map((tr) => ({
    line: tr.dataset.line,
    failed: tr.classList.contains("failed"),
    state: tr.querySelector(".state").textContent,
    result: tr.querySelector(".result").textContent,
  })));
}

test("the known answers typed into the page decode as the vectors say; nothing leaves the page", async () => {
  const { page, requests, errors } = await open(`${origin}/`);
  const byKey = new Map();
  for (const v of vectors()) byKey.set(v.key, [...(byKey.get(v.key) ?? []), v]);
  assert.ok(byKey.size >= 2);
  let checked = 0;
  for (const [key, group] of byKey) {
    // One broken item at the end: its own error, the rest untouched.
    await typeInto(page, "#items", [...group.map((v) => v.cipher), "ZZ"].join("\n"));
    await typeInto(page, "#key", key);
    await page.focus("#key");
    await page.keyboard.press("Enter");
    const got = await rows(page);
    assert.equal(got.length, group.length + 1);
    group.forEach((v, i) => {
      assert.equal(got[i].failed, false, v.name);
      assert.equal(got[i].result, shown(v.text), v.name);
      ++checked;
    });
    assert.deepEqual(got.at(-1), { line: String(group.length + 1), failed: true,
                                   state: "damaged: unreadable seed pair",
                                   result: "'$ZZ' is not a valid integer value" });
    const canonical = got.filter((r) => r.state === "canonical").length;
    const summary = await page.$eval("#summary", (p) => p.textContent);
    assert.equal(summary, `Decoded ${group.length + 1} items: ${canonical} canonical, ` +
                          `${group.length + 1 - canonical} damaged; 1 failed.`);
  }
  assert.ok(checked >= 5);

  // Encode, check and re-key with the keyboard alone: the buttons are
  // reached with Tab and pressed with the space bar.
  await typeInto(page, "#items", "Grüße\nnaïve café");
  await typeInto(page, "#key", "Schlüssel");
  await typeInto(page, "#new-key", "neu");
  await page.focus("#encode");
  await page.keyboard.press("Space");
  const encoded = (await rows(page)).map((r) => r.result);
  assert.ok(encoded.every((c) => /^(?:[0-9A-F]{2})+$/.test(c)));
  await typeInto(page, "#items", encoded.join("\n"));
  await page.focus("#rekey");
  await page.keyboard.press("Space");
  const moved = (await rows(page)).map((r) => r.result);
  await typeInto(page, "#items", moved.join("\n"));
  await typeInto(page, "#key", "neu");
  await page.focus("#decode");
  await page.keyboard.press("Enter");
  assert.deepEqual((await rows(page)).map((r) => r.result), ["Grüße", "naïve café"]);
  await typeInto(page, "#items", `${moved[0]}\n${moved[1].toLowerCase()}\n${moved[0]}7`);
  await page.focus("#check");
  await page.keyboard.press("Space");
  assert.deepEqual((await rows(page)).map((r) => r.result),
                   ["canonical", "lowercase digits", "odd length"]);
  assert.equal(await page.$eval("#summary", (p) => p.textContent),
               "Checked 3 items: 1 canonical, 2 damaged.");

  // shift_jis through Chromium's own decoder: encoded and decoded back.
  await page.select("#encoding", "shift_jis");
  await typeInto(page, "#items", "日本語のテキスト\nｶﾀｶﾅ ＡＢＣ");
  await typeInto(page, "#key", "鍵");
  await page.click("#encode");
  const japanese = (await rows(page)).map((r) => r.result);
  await typeInto(page, "#items", japanese.join("\n"));
  await page.click("#decode");
  assert.deepEqual((await rows(page)).map((r) => r.result), ["日本語のテキスト", "ｶﾀｶﾅ ＡＢＣ"]);
  // In windows-1252 the key 鍵 has no bytes: each row says so, once.
  await typeInto(page, "#items", "Ω\nabc");
  await page.select("#encoding", "windows-1252");
  await page.click("#encode");
  assert.deepEqual((await rows(page)).map((r) => [r.failed, r.result]), [
    [true, "key: character U+9375 at character 1 has no windows-1252 equivalent"],
    [true, "key: character U+9375 at character 1 has no windows-1252 equivalent"]]);
  await typeInto(page, "#key", "k");
  await page.click("#encode");
  const [omega, abc] = await rows(page);
  assert.deepEqual([omega.failed, omega.result],
                   [true, "text: character U+03A9 at character 1 has no windows-1252 equivalent"]);
  assert.equal(abc.failed, false);

  // The final state for people to look at.
  await typeInto(page, "#items", [...vectors().filter((v) => v.key === "secret").map((v) => v.cipher),
                                  "ZZ00", ""].join("\n"));
  await typeInto(page, "#key", "secret");
  await page.click("#decode");
  await page.screenshot({ path: env("VARNOK_SCREENSHOT"), fullPage: true });

  // The key is in no address, store or cookie; the one request was the page.
  assert.ok(!page.url().includes("secret") && !page.url().includes("?"));
  assert.deepEqual(await page.evaluate(() => [localStorage.length, sessionStorage.length,
                                              document.cookie]), [0, 0, ""]);
  assert.deepEqual(requests, [`${origin}/`]);
  assert.deepEqual(served, ["/"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the same page from file:// works, with no request at all", async () => {
  const { page, requests, errors } = await open(pathToFileURL(pagePath).href);
  await typeInto(page, "#items", "00100317\n5AD152DD38C29AC924F01118085A");
  await page.click("#check");
  assert.deepEqual((await rows(page)).map((r) => r.result), ["canonical", "canonical"]);
  assert.deepEqual(requests, [pathToFileURL(pagePath).href]);
  assert.deepEqual(errors, []);
  await page.close();
});
