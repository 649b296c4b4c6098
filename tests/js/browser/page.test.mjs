// The support page in Debian's headless Chromium, driven through the DevTools
// protocol with puppeteer-core (which downloads no browser): items and keys
// typed, pasted, opened and dropped, the results checked against the shared
// known answers, a large run that leaves the page responsive, no request
// leaving the page, and screenshots kept in the build tree.
//
// VARNOK_WEB_PAGE: the built page; VARNOK_BROWSER_DEPS: where npm ci put
// puppeteer-core; VARNOK_KNOWN_ANSWERS; VARNOK_SCREENSHOT: where the
// screenshot goes (the dark one beside it). Chromium is the one on PATH, or
// VARNOK_CHROMIUM.
import assert from "node:assert/strict";
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, readdirSync, rmSync,
         writeFileSync } from "node:fs";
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

// A text as the page shows it: control characters as \t, \xHH or \uHHHH,
// spaces at either end as ·.
function marked(text) {
  const named = { "\t": "\\t", "\n": "\\n", "\r": "\\r" };
  const hex = (c, n) => c.charCodeAt(0).toString(16).toUpperCase().padStart(n, "0");
  const lead = /^[ \u00a0]*/.exec(text)[0].length;
  const trail = text.length - /[ \u00a0]*$/.exec(text.slice(lead))[0].length;
  return [...text].map((c, i) => {
    if (named[c]) return named[c];
    if (/[\x00-\x1f\x7f]/.test(c)) return `\\x${hex(c, 2)}`;
    if (/[\x80-\x9f]/.test(c)) return `\\u${hex(c, 4)}`;
    if ((i < lead || i >= trail) && c === " ") return "·";
    if ((i < lead || i >= trail) && c === "\u00a0") return "\\u00A0";
    return c;
  }).join("");
}

// Bytes read as windows-1252 (streaming, as Node 20's one-shot windows-1252
// is ISO-8859-1), as the page shows them.
function shown(bytes) {
  return marked(new TextDecoder("windows-1252").decode(Uint8Array.from(bytes), { stream: true }));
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
async function open(url, scheme = "light") {
  const page = await browser.newPage();
  const requests = [];
  page.on("request", (request) => requests.push(request.url()));
  const errors = [];
  page.on("pageerror", (error) => errors.push(error));
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
  await page.setViewport({ width: 1100, height: 900 });
  await page.goto(url);
  await page.waitForSelector("html[data-ready=true]");
  return { page, requests, errors };
}

// The requests but the worker's, which the page makes from a Blob of its own.
const fetched = (requests) => requests.filter((url) => !url.startsWith("blob:"));

async function typeInto(page, selector, text) {
  await page.$eval(selector, (field) => { field.value = ""; });
  await page.type(selector, text);
}

// A paste: the whole text at once, as the field gets it.
async function paste(page, text) {
  await page.$eval("#items", (field, value) => {
    field.value = value;
    field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste" }));
  }, text);
}

async function setKey(page, field, key) {
  const box = field === "#key" ? "#empty-key" : "#new-empty-key";
  if (await page.$eval(box, (b) => b.checked) !== (key === "")) await page.click(box);
  if (key !== "") await typeInto(page, field, key);
}

// Waits for the run under way to end, and gives its summary.
async function settled(page) {
  await page.waitForFunction(() => document.querySelector("#stop").hidden &&
                                   document.querySelector("#summary").textContent !== "");
  return page.$eval("#summary", (p) => p.textContent);
}

async function press(page, button) {
  await page.click(button);
  return settled(page);
}

async function rows(page) {
  return page.$$eval("#results tbody tr", (trs) => trs.map((tr) => ({
    line: tr.dataset.line,
    failed: tr.classList.contains("failed"),
    state: tr.querySelector(".state .text").textContent,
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
    await setKey(page, "#key", key);
    if (key !== "") {
      await page.focus("#key");
      await page.keyboard.press("Enter");
    } else {
      await page.click("#decode");
    }
    await settled(page);
    const got = await rows(page);
    assert.equal(got.length, group.length + 1);
    group.forEach((v, i) => {
      assert.equal(got[i].failed, false, v.name);
      assert.equal(got[i].result.split("read leniently")[0], shown(v.text), v.name);
      ++checked;
    });
    assert.deepEqual(got.at(-1), { line: String(group.length + 1), failed: true, state: "failed",
                                   result: "'$ZZ' is not a valid integer value" });
    const canonical = got.filter((r) => r.state === "canonical").length;
    const lenient = group.length - canonical;
    const summary = await page.$eval("#summary", (p) => p.textContent);
    const words = lenient === 0 ? "" : lenient === 1 ? "; 1 item was read leniently"
                                                     : `; ${lenient} items were read leniently`;
    assert.equal(summary, `Decoded ${group.length + 1} items: ${canonical} canonical${words}; 1 failed.`);
  }
  assert.ok(checked >= 5);

  // Encode, check and re-key with the keyboard alone: the buttons are
  // reached with Tab and pressed with the space bar.
  await typeInto(page, "#items", "Grüße\nnaïve café");
  await setKey(page, "#key", "Schlüssel");
  await setKey(page, "#new-key", "neu");
  await page.focus("#encode");
  await page.keyboard.press("Space");
  await settled(page);
  const encoded = (await rows(page)).map((r) => r.result);
  assert.ok(encoded.every((c) => /^(?:[0-9A-F]{2})+$/.test(c)));
  await typeInto(page, "#items", encoded.join("\n"));
  await page.focus("#rekey");
  await page.keyboard.press("Space");
  await settled(page);
  const moved = (await rows(page)).map((r) => r.result);
  await typeInto(page, "#items", moved.join("\n"));
  await typeInto(page, "#key", "neu");
  await page.focus("#decode");
  await page.keyboard.press("Enter");
  await settled(page);
  assert.deepEqual((await rows(page)).map((r) => r.result), ["Grüße", "naïve café"]);
  await typeInto(page, "#items", `${moved[0]}\n${moved[1].toLowerCase()}\n${moved[0]}7`);
  await page.focus("#check");
  await page.keyboard.press("Space");
  await settled(page);
  assert.deepEqual((await rows(page)).map((r) => r.result),
                   ["canonical", "lowercase digits", "odd length"]);
  assert.equal(await page.$eval("#summary", (p) => p.textContent),
               "Checked 3 items: 1 canonical, 2 not canonical.");
  // An item windows-1252 cannot hold is a failed row, not a canonical one.
  await typeInto(page, "#items", `${moved[0]}\n日${moved[0]}`);
  await page.focus("#check");
  await page.keyboard.press("Space");
  await settled(page);
  assert.deepEqual((await rows(page)).map((r) => [r.failed, r.state]),
                   [[false, "canonical"], [true, "failed"]]);

  // shift_jis through Chromium's own decoder: encoded and decoded back.
  await page.select("#encoding", "shift_jis");
  await typeInto(page, "#items", "日本語のテキスト\nｶﾀｶﾅ ＡＢＣ");
  await typeInto(page, "#key", "鍵");
  await press(page, "#encode");
  const japanese = (await rows(page)).map((r) => r.result);
  await typeInto(page, "#items", japanese.join("\n"));
  await press(page, "#decode");
  assert.deepEqual((await rows(page)).map((r) => r.result), ["日本語のテキスト", "ｶﾀｶﾅ ＡＢＣ"]);
  // In windows-1252 the key 鍵 has no bytes: said once, at the field, and
  // nothing is run.
  await typeInto(page, "#items", "Ω\nabc");
  await page.select("#encoding", "windows-1252");
  const refused = await press(page, "#encode");
  const message = "key: character U+9375 at character 1 has no windows-1252 equivalent";
  assert.equal(await page.$eval("#key-error", (p) => p.textContent), message);
  assert.equal(await page.$eval("#key", (f) => f.getAttribute("aria-invalid")), "true");
  assert.equal(refused, `Nothing was run: ${message}.`);
  assert.deepEqual(await rows(page), []);
  await typeInto(page, "#key", "k");
  assert.equal(await page.$eval("#key-error", (p) => p.textContent), "");
  await press(page, "#encode");
  const [omega, abc] = await rows(page);
  assert.deepEqual([omega.failed, omega.state, omega.result],
                   [true, "failed", "text: character U+03A9 at character 1 has no windows-1252 equivalent"]);
  assert.equal(abc.failed, false);

  // The final state for people to look at, in both schemes: every kind of
  // row, a leading space among them.
  const secret = vectors().filter((v) => v.key === "secret").map((v) => v.cipher);
  await paste(page, [...secret, `${secret[0].slice(0, -1)}`, ` ${secret[0]}`, "\\N", "ZZ00", ""].join("\n"));
  await typeInto(page, "#key", "secret");
  await press(page, "#decode");
  await page.screenshot({ path: env("VARNOK_SCREENSHOT"), fullPage: true });
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" }]);
  await page.screenshot({ path: env("VARNOK_SCREENSHOT").replace(/\.png$/, "-dark.png"), fullPage: true });

  // The key is in no address, store or cookie; the one request was the page.
  assert.ok(!page.url().includes("secret") && !page.url().includes("?"));
  assert.deepEqual(await page.evaluate(() => [localStorage.length, sessionStorage.length,
                                              document.cookie]), [0, 0, ""]);
  assert.deepEqual(fetched(requests), [`${origin}/`]);
  assert.deepEqual(served, ["/"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("an empty key is used only when asked for, at the field that is empty", async () => {
  const { page, errors } = await open(`${origin}/`);
  await paste(page, "00100317");
  // A run before: a refused run leaves none of its results.
  await setKey(page, "#key", "");
  assert.equal(await press(page, "#decode"), "Decoded 1 item: 1 canonical.");
  await page.click("#empty-key");
  assert.equal(await page.$eval("#key", (f) => f.disabled), false);
  for (const button of ["#decode", "#encode", "#rekey"]) {
    assert.equal(await press(page, button), "Nothing was run: a key field is empty.", button);
    assert.equal(await page.$eval("#key-error", (p) => p.textContent),
                 "The key is empty. Type it, or tick “use the fallback key” to use the fallback key.");
    assert.equal(await page.evaluate(() => document.activeElement.id), "key");
    assert.deepEqual(await rows(page), []);
    assert.equal(await page.$eval("#output", (o) => o.hidden), true);
  }
  // Check needs no key.
  assert.equal(await press(page, "#check"), "Checked 1 item: 1 canonical.");
  await typeInto(page, "#key", "k");
  assert.equal(await press(page, "#rekey"), "Nothing was run: a key field is empty.");
  assert.equal(await page.$eval("#key-error", (p) => p.textContent), "");
  assert.equal(await page.$eval("#new-key-error", (p) => p.textContent),
               "The new key is empty. Type it, or tick “use the fallback key” to use the fallback key.");
  await setKey(page, "#new-key", "");
  assert.equal(await press(page, "#rekey"), "Re-keyed 1 item: 1 canonical.");
  // Moved from the key k to the fallback key: decoded with the fallback key,
  // it is what it was under k.
  const [moved] = await rows(page);
  await press(page, "#decode");
  const underK = (await rows(page))[0].result;
  await paste(page, moved.result);
  await setKey(page, "#key", "");
  assert.equal(await page.$eval("#key", (f) => f.disabled), true);
  assert.equal(await press(page, "#decode"), "Decoded 1 item: 1 canonical.");
  assert.equal((await rows(page))[0].result, underK);
  assert.deepEqual(errors, []);
  await page.close();
});

test("what a cell would hide is shown, and said where an item fails for it", async () => {
  const { page, errors } = await open(`${origin}/`);
  await setKey(page, "#key", "k");
  await paste(page, ["1C", " 1C", "1C  ", "1C\t", "\u00a01C", "<img src=x onerror=alert(1)>"].join("\n"));
  await press(page, "#check");
  const got = await rows(page);
  assert.deepEqual(got.map((r) => [r.failed, r.state]), [
    [false, "canonical"], [true, "failed"], [false, "not canonical"], [false, "not canonical"],
    [true, "failed"], [true, "failed"]]);
  const items = await page.$$eval("#results tbody td.item", (tds) => tds.map((td) => td.textContent));
  assert.deepEqual(items, ["1C", "·1C", "1C··", "1C\\t", "\\u00A01C", "<img src=x onerror=alert(1)>"]);
  assert.equal(await page.$$eval("#results tbody td.item .mark", (m) => m.length), 5);
  assert.equal(got[1].result, "unreadable seed pair; odd length (the item starts with a space)");
  assert.match(got[2].result, /ends with 2 spaces/);
  assert.match(got[3].result, /ends with a tab/);
  assert.match(got[4].result, /starts with a no-break space/);
  assert.equal(await page.$$eval("#results img", (i) => i.length), 0);
  // Each failed row says so in words and with an icon, not in colour alone.
  assert.deepEqual(await page.$$eval("#results tbody tr.failed .state", (tds) =>
    tds.map((td) => td.textContent)), ["✗ failed", "✗ failed", "✗ failed"]);

  await paste(page, " 1C");
  await press(page, "#decode");
  assert.equal((await rows(page))[0].result,
               "'$ 1' is not a valid integer value (the item starts with a space)");

  // Text byte 0 warns, counted in the encoding's bytes.
  await paste(page, "a\u0000b\n日本\u0000");
  await page.select("#encoding", "shift_jis");
  assert.equal(await press(page, "#encode"), "Encoded 2 items; 2 warnings.");
  assert.deepEqual((await rows(page)).map((r) => r.state), [
    "text holds byte 0 at byte 2; it will decode as 255",
    "text holds byte 0 at byte 5; it will decode as 255"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a run that fails or is stopped leaves no results of its own nor of a run before", async () => {
  const { page, errors } = await open(`${origin}/`);
  await paste(page, "00100317\n5AD152DD38C29AC924F01118085A");
  assert.equal(await press(page, "#check"), "Checked 2 items: 2 canonical.");
  // The worker fails once it has started.
  await page.evaluate(() => {
    const Real = window.Worker;
    window.Worker = class extends Real {
      postMessage() {
        setTimeout(() => this.dispatchEvent(new ErrorEvent("error", { message: "forced failure" })), 50);
      }
    };
    window.restoreWorker = () => { window.Worker = Real; };
  });
  assert.equal(await press(page, "#check"), "The run failed: forced failure. No results are shown.");
  assert.deepEqual(await rows(page), []);
  assert.equal(await page.$eval("#output", (o) => o.hidden), true);
  assert.equal(await page.$eval("#summary", (p) => p.className), "failed");
  // The worker throws on what it was sent.
  await page.evaluate(() => window.restoreWorker());
  assert.equal(await press(page, "#check"), "Checked 2 items: 2 canonical.");
  await page.evaluate(() => {
    const Real = window.Worker;
    window.Worker = class extends Real {
      postMessage(request) {
        super.postMessage({ ...request, job: { ...request.job, text: null } });
      }
    };
  });
  assert.match(await press(page, "#check"), /^The run failed: .*\bnull\b.*\. No results are shown\.$/);
  assert.deepEqual(await rows(page), []);
  // The worker cannot start at all.
  await page.evaluate(() => {
    window.Worker = class { constructor() { throw new Error("no workers here"); } };
  });
  assert.equal(await press(page, "#check"), "The run failed: no workers here. No results are shown.");
  await page.evaluate(() => window.restoreWorker());

  // Stopped halfway (the worker's last word held back, so that the run is
  // still under way): nothing shown.
  await page.evaluate(() => {
    const Real = window.Worker;
    window.Worker = class extends Real {
      addEventListener(type, listener) {
        super.addEventListener(type, type !== "message" ? listener : (event) => {
          if (event.data.type !== "done") listener(event);
        });
      }
    };
  });
  await paste(page, Array(10000).fill("00100317").join("\n"));
  await page.click("#check");
  await page.waitForFunction(() => /^Checking: 10,000 of/.test(document.querySelector("#summary").textContent));
  assert.equal((await rows(page)).length, 500);
  await page.click("#stop");
  assert.equal(await settled(page), "Stopped after 10,000 of 10,000 items. No results are shown.");
  assert.deepEqual(await rows(page), []);
  assert.deepEqual(errors, []);
  await page.close();
});

test("200,000 lines run in a worker: the page answers clicks meanwhile, and the table and summary are right", async () => {
  const { page, errors } = await open(`${origin}/`);
  const { cipher, text } = vectors().find((v) => v.key === "secret" && v.text.length > 3);
  const lines = [];
  for (let i = 1; i <= 200000; ++i) lines.push(i % 1000 === 0 ? "ZZ" : i % 997 === 0 ? cipher.toLowerCase() : cipher);
  await paste(page, `${lines.join("\n")}\n`);
  await setKey(page, "#key", "secret");
  // Inside the page, while the run is under way: how long each click waited
  // for its handler, the longest gap between ticks of a 10 ms timer, and
  // every summary shown.
  await page.evaluate(() => {
    window.waits = [];
    window.summaries = [];
    window.gap = 0;
    const running = () => !document.querySelector("#stop").hidden;
    document.addEventListener("click", (event) => {
      if (running()) window.waits.push(performance.now() - event.timeStamp);
    }, true);
    let last = performance.now();
    window.ticks = setInterval(() => {
      const now = performance.now();
      if (running()) window.gap = Math.max(window.gap, now - last);
      last = now;
    }, 10);
    new MutationObserver(() => window.summaries.push(document.querySelector("#summary").textContent))
      .observe(document.querySelector("#summary"), { childList: true, characterData: true, subtree: true });
  });
  const box = await (await page.$("#show-key")).boundingBox();
  const started = Date.now();
  await page.click("#decode");
  while (await page.$eval("#stop", (b) => !b.hidden)) {
    await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  }
  const summary = await settled(page);
  const { waits, gap } = await page.evaluate(() => ({ waits: window.waits, gap: window.gap }));
  console.log(`200,000 lines decoded in ${Date.now() - started} ms; ${waits.length} clicks ` +
              `meanwhile, the longest waited ${Math.max(...waits).toFixed(1)} ms; the longest ` +
              `gap between timer ticks ${gap.toFixed(1)} ms`);
  assert.ok(waits.length >= 1, "no click while the run was under way");
  assert.ok(Math.max(...waits) < 200, `a click waited ${Math.max(...waits)} ms`);
  // Generous, for a shared machine: a page that waits for the work stops
  // for many seconds.
  assert.ok(gap < 1000, `the page did not run a timer for ${gap} ms`);
  const progress = (await page.evaluate(() => window.summaries))
    .filter((s) => /^Decoding: [1-9][\d,]* of 200,000 items…$/.test(s));
  assert.ok(progress.length >= 2, "progress was shown");

  const lenient = lines.filter((l) => l !== cipher && l !== "ZZ").length;
  assert.equal(summary, `Decoded 200,000 items: ${number(200000 - 200 - lenient)} canonical; ` +
                        `${lenient} items were read leniently; 200 failed.`);
  assert.equal((await rows(page)).length, 500);
  assert.equal(await page.$eval("#row-count", (p) => p.textContent),
               "Showing the first 500 rows of 200,000; the copy and the CSV hold them all.");
  await page.click("#more");
  await page.waitForFunction(() => document.querySelectorAll("#results tbody tr").length >= 1000);
  const more = await rows(page);
  assert.equal(more.length, 1000);
  more.forEach((r, i) => {
    assert.equal(r.line, String(i + 1));
    assert.equal(r.failed, lines[i] === "ZZ");
    if (lines[i] === cipher) assert.equal(r.result, shown(text));
  });
  // All of them in the CSV.
  const csv = await download(page);
  const records = csv.slice(1).split("\r\n").slice(1, -1);
  assert.equal(records.length, 200000);
  assert.equal(records.filter((r) => r.includes('"failed"')).length, 200);
  assert.equal(records[999], `"1000","ZZ","failed","","'$ZZ' is not a valid integer value"`);
  assert.deepEqual(errors, []);
  await page.close();
});

const number = (n) => new Intl.NumberFormat("en").format(n);

// Presses Download and gives the file's text.
async function download(page) {
  const dir = mkdtempSync(join(tmpdir(), "varnok-download-"));
  try {
    const session = await page.createCDPSession();
    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
    await page.click("#download");
    for (let i = 0; i < 200; ++i) {
      const done = readdirSync(dir).filter((name) => name.endsWith(".csv"));
      if (done.length > 0) return readFileSync(join(dir, done[0]), "utf8");
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error("no download");
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test("spreadsheet rows, files opened and dropped, the results copied and downloaded", async () => {
  const { page, errors } = await open(`${origin}/`);
  await browser.defaultBrowserContext().overridePermissions(origin, ["clipboard-read", "clipboard-write",
                                                                     "clipboard-sanitized-write"]);
  await setKey(page, "#key", "k");
  // Texts that a spreadsheet would run, a quote and a line break.
  await paste(page, ["=1+1", "-2", "@SUM(A1)", 'say "hi"', "plain"].join("\n"));
  await press(page, "#encode");
  const ciphers = (await rows(page)).map((r) => r.result);

  // Rows from a spreadsheet: the cipher text column is found (not the ids,
  // which look like hex pairs too) and can be chosen; a short row fails
  // alone.
  const sheet = ["id\tcipher\tnote", ...ciphers.map((c, i) => `${i + 10}\t${c}\tx`), "", "99"].join("\n");
  await paste(page, sheet);
  await page.waitForSelector("#column-choice:not([hidden])");
  assert.equal(await page.$eval("#column", (s) => s.value), "1");
  assert.deepEqual(await page.$$eval("#column option", (o) => o.map((x) => x.textContent)),
                   ["the whole line", "column 1: id", "column 2: cipher", "column 3: note"]);
  assert.equal(await press(page, "#decode"),
               "Decoded 7 items: 5 canonical; 2 failed; 1 empty line skipped.");
  const got = await rows(page);
  assert.deepEqual(got.map((r) => r.line), ["1", "2", "3", "4", "5", "6", "8"]);
  assert.deepEqual(got.slice(1, 6).map((r) => r.result), ["=1+1", "-2", "@SUM(A1)", 'say "hi"', "plain"]);
  assert.equal(got[6].result, "line 8 has no column 2");
  // The whole line chosen: its tabs are shown, and named where they matter.
  await page.select("#column", "");
  await press(page, "#check");
  const whole = (await rows(page))[1];
  assert.equal(await page.$eval("#results tbody tr:nth-child(2) td.item", (td) => td.textContent),
               `10\\t${ciphers[0]}\\tx`);
  assert.match(whole.result, /the item holds a tab at character 3$/);
  await page.select("#column", "1");
  await press(page, "#decode");
  await page.click("#copy");
  await page.waitForFunction(() => document.querySelector("#copy-note").textContent !== "");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()),
               ["\\N", "=1+1", "-2", "@SUM(A1)", '"say ""hi"""', "plain", "", "\\N"].join("\n"));
  assert.equal(await page.$eval("#copy-note", (p) => p.textContent),
               "Copied 8 lines, one for each line of the items; failed items are written as \\N.");
  const csv = await download(page);
  assert.equal(csv.split("\r\n").slice(0, 7).join("\n"), [
    '\ufeff"line","item","state","result","message"',
    `"1","cipher","failed","","'$ci' is not a valid integer value"`,
    `"2","${ciphers[0]}","canonical","'=1+1",""`,
    `"3","${ciphers[1]}","canonical","'-2",""`,
    `"4","${ciphers[2]}","canonical","'@SUM(A1)",""`,
    `"5","${ciphers[3]}","canonical","say ""hi""",""`,
    `"6","${ciphers[4]}","canonical","plain",""`].join("\n"));

  // A file opened: windows-1252 bytes, which are not UTF-8.
  const dir = mkdtempSync(join(tmpdir(), "varnok-files-"));
  try {
    const file = join(dir, "texts.txt");
    writeFileSync(file, Buffer.from("caf\xe9\r\nna\xefve\r\n", "latin1"));
    const input = await page.$("#file");
    await input.uploadFile(file);
    await page.waitForFunction(() => document.querySelector("#file-note").textContent !== "");
    assert.equal(await page.$eval("#file-note", (p) => p.textContent),
                 "Opened texts.txt: 2 lines, read as windows-1252 (it is not UTF-8).");
    assert.equal(await page.$eval("#column-choice", (c) => c.hidden), true);
    await press(page, "#encode");
    const encoded = (await rows(page)).map((r) => r.result);
    // Dropped: UTF-8.
    await page.$eval("#items", (field, text) => {
      const data = new DataTransfer();
      data.items.add(new File([text], "dropped.txt", { type: "text/plain" }));
      field.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
    }, encoded.join("\n"));
    await page.waitForFunction(() => document.querySelector("#file-note").textContent.startsWith("Opened dropped"));
    assert.equal(await page.$eval("#file-note", (p) => p.textContent),
                 "Opened dropped.txt: 2 lines, read as UTF-8.");
    await press(page, "#decode");
    assert.deepEqual((await rows(page)).map((r) => r.result), ["café", "naïve"]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("the page follows the colour scheme", async () => {
  const colours = [];
  for (const scheme of ["light", "dark"]) {
    const { page } = await open(`${origin}/`, scheme);
    colours.push(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor));
    await page.close();
  }
  assert.deepEqual(colours, ["rgb(250, 250, 250)", "rgb(22, 24, 27)"]);
});

test("the same page from file:// works, with no request at all", async () => {
  const { page, requests, errors } = await open(pathToFileURL(pagePath).href);
  await typeInto(page, "#items", "00100317\n5AD152DD38C29AC924F01118085A");
  await press(page, "#check");
  assert.deepEqual((await rows(page)).map((r) => r.result), ["canonical", "canonical"]);
  assert.deepEqual(fetched(requests), [pathToFileURL(pagePath).href]);
  assert.deepEqual(errors, []);
  await page.close();
});
