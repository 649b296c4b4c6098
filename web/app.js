// The support page: the items, key and encoding from the form to a worker
// that runs them through the package, and its rows into the result table.
// Nothing is stored and nothing is sent. Every item and result goes into the
// page as text, never as HTML.

const $ = (id) => document.getElementById(id);
const form = $("form");
const body = $("results").querySelector("tbody");

// Rows put into the table at a time; the rest are a click away, and all of
// them are in the copy and the CSV.
const PAGE_ROWS = 500;

// The worker's kinds of row.
const FAILED = 2;
const KIND_CLASS = ["ok", "lenient", "failed", "missing", "warning"];
const KIND_ICON = ["✓", "⚠", "✗", "–", "⚠"];

// An item the user marked missing, and a failed item in a copied column.
const MISSING_MARK = "\\N";

const ACTIONS = {
  decode: { done: "Decoded", doing: "Decoding", key: true },
  encode: { done: "Encoded", doing: "Encoding", key: true },
  check: { done: "Checked", doing: "Checking", key: false },
  rekey: { done: "Re-keyed", doing: "Re-keying", key: true, newKey: true },
};

const number = new Intl.NumberFormat("en");
const plural = (n, word) => `${number.format(n)} ${word}${n === 1 ? "" : "s"}`;

// --------------------------------------------------------------------------
// Showing what a cell would hide
// --------------------------------------------------------------------------

function hex(c, width) {
  return c.charCodeAt(0).toString(16).toUpperCase().padStart(width, "0");
}

function markFor(c, atEnd) {
  if (c === "\t") return "\\t";
  if (c === "\n") return "\\n";
  if (c === "\r") return "\\r";
  if (/[\x00-\x1f\x7f]/.test(c)) return `\\x${hex(c, 2)}`;
  if (/[\x80-\x9f]/.test(c)) return `\\u${hex(c, 4)}`;
  if (atEnd && c === " ") return "·";
  if (atEnd && c === "\u00a0") return "\\u00A0";
  return null;
}

// `text` as nodes: plain text, and each hidden character as a shaded mark.
function visible(text) {
  const fragment = document.createDocumentFragment();
  const lead = /^[ \u00a0]*/.exec(text)[0].length;
  const trail = text.length - /[ \u00a0]*$/.exec(text.slice(lead))[0].length;
  let plain = "";
  for (let i = 0; i < text.length; ++i) {
    const mark = markFor(text[i], i < lead || i >= trail);
    if (mark === null) {
      plain += text[i];
      continue;
    }
    if (plain) fragment.append(plain);
    plain = "";
    const span = document.createElement("span");
    span.className = "mark";
    span.textContent = mark;
    fragment.append(span);
  }
  if (plain) fragment.append(plain);
  return fragment;
}

// --------------------------------------------------------------------------
// The fields
// --------------------------------------------------------------------------

function fieldError(id, message) {
  const field = $(id);
  $(`${id}-error`).textContent = message;
  if (message) field.setAttribute("aria-invalid", "true");
  else field.removeAttribute("aria-invalid");
}

function clearFieldErrors() {
  for (const id of ["key", "new-key", "encoding"]) fieldError(id, "");
}

for (const [box, field] of [["empty-key", "key"], ["new-empty-key", "new-key"]]) {
  $(box).addEventListener("change", () => {
    $(field).disabled = $(box).checked;
    fieldError(field, "");
  });
  $(field).addEventListener("input", () => fieldError(field, ""));
}
$("encoding").addEventListener("change", () => fieldError("encoding", ""));

// The key a field stands for, or null where it is empty and the fallback
// key was not asked for (the field then says so).
function keyOf(field, box, what) {
  if ($(box).checked) return "";
  const key = $(field).value;
  if (key !== "") return key;
  fieldError(field, `The ${what} is empty. Type it, or tick “use the fallback key” to use ` +
                    "the fallback key.");
  return null;
}

// --------------------------------------------------------------------------
// Columns
// --------------------------------------------------------------------------

// Lines looked at to offer columns: the head of the text alone, so that a
// large paste costs nothing here.
const HEAD_LINES = 20;
const HEAD_CHARACTERS = 1 << 16;
// The first line the columns were offered for: the choice stays while it
// stays.
let columnsOffered = null;

function offerColumns() {
  const head = $("items").value.slice(0, HEAD_CHARACTERS).split("\n").slice(0, HEAD_LINES)
    .map((line) => line.replace(/\r$/, "")).filter((line) => line !== "");
  const columns = Math.max(0, ...head.map((line) => line.split("\t").length));
  const choice = $("column-choice");
  if (columns < 2) {
    choice.hidden = true;
    columnsOffered = null;
    return;
  }
  if (head[0] === columnsOffered) return;
  columnsOffered = head[0];
  const select = $("column");
  const first = head[0].split("\t");
  const options = [["", "the whole line"]];
  // Cipher text looks like hex pairs, and is longer than most numbers that
  // do too: the column with the most of it is chosen.
  let guess = "";
  let best = 0;
  for (let c = 0; c < columns; ++c) {
    const cell = first[c] ?? "";
    const sample = cell.length > 24 ? `${cell.slice(0, 24)}…` : cell;
    options.push([String(c), `column ${c + 1}${sample ? `: ${sample}` : ""}`]);
    const score = head.map((line) => line.split("\t")[c] ?? "")
      .filter((text) => /^(?:[0-9A-Fa-f]{2})+$/.test(text))
      .reduce((sum, text) => sum + text.length, 0);
    if (score > best) {
      best = score;
      guess = String(c);
    }
  }
  select.replaceChildren(...options.map(([value, text]) => {
    const option = document.createElement("option");
    option.value = value;
    option.textContent = text;
    return option;
  }));
  select.value = guess;
  choice.hidden = false;
}

let columnTimer = 0;
$("items").addEventListener("input", () => {
  clearTimeout(columnTimer);
  columnTimer = setTimeout(offerColumns, 150);
});

function chosenColumn() {
  return $("column-choice").hidden || $("column").value === "" ? null : Number($("column").value);
}

// --------------------------------------------------------------------------
// Files
// --------------------------------------------------------------------------

async function openFile(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  let text;
  let how = "UTF-8";
  try {
    text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    how = $("encoding").value;
    text = new TextDecoder(how).decode(bytes);
    how += " (it is not UTF-8)";
  }
  $("items").value = text;
  const lines = text === "" ? 0 : text.split("\n").length - (text.endsWith("\n") ? 1 : 0);
  $("file-note").textContent = `Opened ${file.name}: ${plural(lines, "line")}, read as ${how}.`;
  columnsOffered = null;
  offerColumns();
}

function openFiles(files) {
  if (!files || files.length === 0) return;
  openFile(files[0]).catch((error) => {
    $("file-note").textContent = `${files[0].name} could not be read: ${error.message}`;
  });
}

$("file").addEventListener("change", (event) => {
  openFiles(event.target.files);
  event.target.value = "";
});
// A file dropped anywhere on the form, the items field among it.
form.addEventListener("dragover", (event) => {
  if (!event.dataTransfer?.types.includes("Files")) return;
  event.preventDefault();
  $("items").classList.add("drop");
});
form.addEventListener("dragleave", (event) => {
  if (!form.contains(event.relatedTarget)) $("items").classList.remove("drop");
});
form.addEventListener("drop", (event) => {
  if (!event.dataTransfer?.files.length) return;
  event.preventDefault();
  $("items").classList.remove("drop");
  openFiles(event.dataTransfer.files);
});

// --------------------------------------------------------------------------
// Results
// --------------------------------------------------------------------------

// The last run: what it was, its counts, and the rows the table shows (the
// rest stay in its worker until asked for); null while none is shown.
let results = null;
let shown = 0;

function row(rows, i) {
  const kind = rows.kinds[i];
  const tr = document.createElement("tr");
  tr.dataset.line = String(rows.numbers[i]);
  tr.className = KIND_CLASS[kind];
  const cells = {};
  for (const name of ["line", "item", "state", "result"]) {
    const td = document.createElement("td");
    td.className = name;
    cells[name] = td;
    tr.append(td);
  }
  cells.line.textContent = String(rows.numbers[i]);
  cells.item.append(visible(rows.items[i]));
  const icon = document.createElement("span");
  icon.className = "icon";
  icon.setAttribute("aria-hidden", "true");
  icon.textContent = `${KIND_ICON[kind]} `;
  const state = document.createElement("span");
  state.className = "text";
  state.textContent = rows.states[i];
  cells.state.append(icon, state);
  if (kind === FAILED) {
    cells.result.textContent = rows.messages[i];
  } else {
    cells.result.append(visible(rows.results[i]));
    if (rows.messages[i]) {
      const note = document.createElement("span");
      note.className = "note";
      note.textContent = rows.messages[i];
      cells.result.append(note);
    }
  }
  return tr;
}

// Appends the rows that follow those shown.
function addRows(rows) {
  if (!results || rows.at !== shown) return;
  const fragment = document.createDocumentFragment();
  for (let i = 0; i < rows.kinds.length; ++i) fragment.append(row(rows, i));
  body.append(fragment);
  shown += rows.kinds.length;
  showCount();
}

function showCount() {
  const total = results.done;
  $("row-count").textContent = total > shown
    ? `Showing the first ${plural(shown, "row")} of ${number.format(total)}; the copy and the ` +
      "CSV hold them all."
    : "";
  $("more").hidden = total <= shown || running !== null;
  $("more").textContent = `Show ${number.format(Math.min(PAGE_ROWS, total - shown))} more rows`;
}

// No results at all: nothing of a former run may pass for this one's.
function clearResults() {
  results = null;
  shown = 0;
  body.replaceChildren();
  $("output").hidden = true;
  $("row-count").textContent = "";
  $("copy-note").textContent = "";
  $("more").hidden = true;
}

function say(text, failed = false) {
  $("summary").textContent = text;
  $("summary").classList.toggle("failed", failed);
}

function summary(action, done) {
  const parts = [];
  const counts = [];
  if (action === "encode") {
    if (done.warnings) parts.push(plural(done.warnings, "warning"));
  } else {
    counts.push(`${number.format(done.ok)} canonical`);
    if (action === "check") {
      if (done.lenient) counts.push(`${number.format(done.lenient)} not canonical`);
    } else if (done.lenient) {
      parts.push(done.lenient === 1 ? "1 item was read leniently"
                                    : `${number.format(done.lenient)} items were read leniently`);
    }
  }
  if (done.missing) parts.push(`${number.format(done.missing)} missing (${MISSING_MARK}), passed through`);
  if (done.failed) parts.push(`${number.format(done.failed)} failed`);
  if (done.empty) parts.push(`${plural(done.empty, "empty line")} skipped`);
  const head = `${ACTIONS[action].done} ${plural(done.total, "item")}`;
  return `${head}${counts.length ? `: ${counts.join(", ")}` : ""}${parts.map((p) => `; ${p}`).join("")}.`;
}

// --------------------------------------------------------------------------
// Runs
// --------------------------------------------------------------------------

// The worker of the last run, which holds its rows; and the run while it is
// under way.
let worker = null;
let running = null;
// Requests to the worker after a run, by the type of their answer.
const asked = new Map();

function workerSource() {
  const source = $("worker-source");
  if (!source) throw new Error("this page was not built with its worker (see web/inline.mjs)");
  return URL.createObjectURL(new Blob([source.textContent], { type: "text/javascript" }));
}

function setRunning(on) {
  for (const name of Object.keys(ACTIONS)) $(name).disabled = on;
  $("stop").hidden = !on;
  $("progress").hidden = !on;
}

function stopWorker() {
  if (worker) {
    worker.instance.terminate();
    URL.revokeObjectURL(worker.url);
  }
  worker = null;
  for (const { reject } of asked.values()) reject(new Error("the run's rows are gone"));
  asked.clear();
}

function finish() {
  running = null;
  setRunning(false);
}

// A run that fails leaves nothing of itself, nor of a run before it.
function fail(message) {
  finish();
  stopWorker();
  clearResults();
  say(`The run failed: ${message}. No results are shown.`, true);
}

// Asks the last run's worker for something; its answer is the next message
// of the type `answer`.
function ask(request, answer) {
  if (!worker || running) return Promise.reject(new Error("no run to ask"));
  return new Promise((resolve, reject) => {
    asked.set(answer, { resolve, reject });
    worker.instance.postMessage(request);
  });
}

function received(run, message) {
  if (worker !== run.worker) return;
  const answer = asked.get(message.type);
  if (answer) {
    asked.delete(message.type);
    answer.resolve(message);
    return;
  }
  switch (message.type) {
    case "refused":
      finish();
      stopWorker();
      clearResults();
      fieldError(message.field, message.message);
      $(message.field).focus();
      say(`Nothing was run: ${message.message}.`, true);
      return;
    case "start":
      results = { action: run.action, done: 0, lines: message.lines };
      run.total = message.total;
      $("progress").max = Math.max(message.total, 1);
      $("progress").value = 0;
      $("output").hidden = false;
      say(`${ACTIONS[run.action].doing}: 0 of ${plural(message.total, "item")}…`);
      return;
    case "progress":
      results.done = message.done;
      if (message.rows) addRows(message.rows);
      $("progress").value = message.done;
      say(`${ACTIONS[run.action].doing}: ${number.format(message.done)} of ` +
          `${plural(run.total, "item")}…`);
      return;
    case "done":
      finish();
      results.done = message.total;
      results.failed = message.failed;
      showCount();
      $("caption").textContent = `${ACTIONS[run.action].done} with ${run.encoding}` +
        `${run.column === null ? "" : `, column ${run.column + 1}`}; results computed in this page`;
      say(summary(run.action, message));
      return;
    case "failed":
      fail(message.message);
      return;
    default:
      fail(`the worker sent an unknown message (${String(message.type)})`);
  }
}

function start(action) {
  if (running) return;
  clearFieldErrors();
  stopWorker();
  clearResults();
  const what = ACTIONS[action];
  const key = what.key ? keyOf("key", "empty-key", "key") : "";
  const newKey = what.newKey ? keyOf("new-key", "new-empty-key", "new key") : "";
  if (key === null || newKey === null) {
    $(key === null ? "key" : "new-key").focus();
    say("Nothing was run: a key field is empty.", true);
    return;
  }
  const job = { action, text: $("items").value, column: chosenColumn(), key, newKey,
                encoding: $("encoding").value };
  const run = { action, encoding: job.encoding, column: job.column, total: 0 };
  try {
    const url = workerSource();
    run.worker = { url, instance: new Worker(url) };
    worker = run.worker;
    running = run;
    setRunning(true);
    say(`${what.doing}…`);
    const { instance } = run.worker;
    instance.addEventListener("message", (event) => {
      try {
        received(run, event.data);
      } catch (error) {
        if (worker === run.worker) fail(error.message);
      }
    });
    instance.addEventListener("error", (event) => {
      event.preventDefault();
      if (worker === run.worker) fail(event.message || "the worker stopped");
    });
    instance.addEventListener("messageerror", () => {
      if (worker === run.worker) fail("a message from the worker could not be read");
    });
    instance.postMessage({ type: "run", job });
  } catch (error) {
    fail(error.message);
  }
}

$("stop").addEventListener("click", () => {
  if (!running) return;
  const done = results?.done ?? 0;
  const total = running.total;
  finish();
  stopWorker();
  clearResults();
  say(`Stopped after ${number.format(done)} of ${plural(total, "item")}. No results are shown.`,
      true);
});

form.addEventListener("submit", (event) => {
  event.preventDefault();
  start("decode");
});
for (const name of ["encode", "check", "rekey"]) {
  $(name).addEventListener("click", () => start(name));
}
$("items").addEventListener("keydown", (event) => {
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    start("decode");
  }
});
$("show-key").addEventListener("change", (event) => {
  const type = event.target.checked ? "text" : "password";
  $("key").type = type;
  $("new-key").type = type;
});
$("more").addEventListener("click", async () => {
  try {
    const { rows } = await ask({ type: "rows", from: shown, count: PAGE_ROWS }, "rows");
    addRows(rows);
  } catch (error) {
    $("copy-note").textContent = `More rows could not be shown: ${error.message}.`;
  }
});

// --------------------------------------------------------------------------
// Copy and CSV
// --------------------------------------------------------------------------

$("copy").addEventListener("click", async () => {
  if (!results) return;
  const lines = `${plural(results.lines, "line")}, one for each line of the items`;
  const failed = results.failed ? `; failed items are written as ${MISSING_MARK}` : "";
  let text;
  try {
    ({ text } = await ask({ type: "column" }, "column"));
  } catch (error) {
    $("copy-note").textContent = `The results could not be copied: ${error.message}.`;
    return;
  }
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    // No clipboard access here: the older way, through a selection.
    const area = document.createElement("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    const copied = document.execCommand("copy");
    area.remove();
    if (!copied) {
      $("copy-note").textContent = "The results could not be copied: download the CSV instead.";
      return;
    }
  }
  $("copy-note").textContent = `Copied ${lines}${failed}.`;
});

$("download").addEventListener("click", async () => {
  if (!results) return;
  let blob;
  try {
    ({ blob } = await ask({ type: "csv" }, "csv"));
  } catch (error) {
    $("copy-note").textContent = `The CSV could not be made: ${error.message}.`;
    return;
  }
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = `varnok-${results.action}.csv`;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
  $("copy-note").textContent = `Downloaded ${link.download} (${plural(results.done, "row")}); ` +
    "cells that begin with = + - @ begin with an apostrophe there, so that spreadsheets do not " +
    "run them.";
});

document.documentElement.dataset.ready = "true";
