// The page's work, away from the page's own thread: the items are split out
// of the text here, run through the package's Many calls a chunk at a time,
// and sent back a chunk at a time, so that the page stays responsive and
// shows progress. Nothing here touches the page.
import * as varnok from "./varnok.js";

// Items a chunk: small enough for steady progress, large enough that the
// Many calls' batches pay off.
const CHUNK = 4096;

// What each row is; the page and the CSV name them.
const OK = 0;
const LENIENT = 1;
const FAILED = 2;
const MISSING = 3;
const WARNING = 4;

// An item the user marked missing passes through unchanged.
const MISSING_MARK = "\\N";

// "a space", "3 tabs", "a control character (U+0001)".
function characters(c, n) {
  const name = { " ": "space", "\t": "tab", "\u00a0": "no-break space" }[c] ??
               (/\s/.test(c) ? "space character" : "control character");
  const code = name.endsWith(" character")
    ? ` (U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, "0")})` : "";
  return `${n === 1 ? "a" : n} ${name}${n === 1 ? "" : "s"}${code}`;
}

// How often `c` repeats from the start of `text`.
function repeats(text, c) {
  let n = 0;
  while (n < text.length && text[n] === c) ++n;
  return n;
}

// Why an item may have failed that its table cell alone would not tell:
// whitespace at either end, or a control character inside. Empty when
// there is none.
function whitespaceNote(item) {
  const notes = [];
  const lead = /^[\s\x00-\x1f\x7f]+/.exec(item)?.[0] ?? "";
  const trail = item.length > lead.length ? (/[\s\x00-\x1f\x7f]+$/.exec(item)?.[0] ?? "") : "";
  if (lead) notes.push(`starts with ${characters(lead[0], repeats(lead, lead[0]))}`);
  if (trail) {
    const last = trail[trail.length - 1];
    notes.push(`ends with ${characters(last, repeats([...trail].reverse().join(""), last))}`);
  }
  const inner = item.slice(lead.length, item.length - trail.length);
  const control = /[\x00-\x1f\x7f]/.exec(inner);
  if (control) {
    notes.push(`holds ${characters(control[0], 1)} at character ${lead.length + control.index + 1}`);
  }
  return notes.length ? `the item ${notes.join(" and ")}` : "";
}

function withNote(message, item) {
  const note = whitespaceNote(item);
  return note ? `${message} (${note})` : message;
}

function errorMessage(call) {
  try {
    call();
    return "failed";
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
}

// The items of the text: one a line, or one cell of each line where a
// column is chosen. Empty lines hold no item.
function parse(text, column) {
  const lines = text.split("\n");
  if (lines.length > 0 && lines[lines.length - 1] === "") lines.pop();
  const items = [];
  const numbers = [];
  const missingColumn = new Set();
  let empty = 0;
  lines.forEach((raw, i) => {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    let item = line;
    if (column !== null && line !== "") {
      const cells = line.split("\t");
      if (column < cells.length) item = cells[column];
      else missingColumn.add(items.length);
    }
    if (missingColumn.has(items.length)) {
      item = "";
    } else if (item === "") {
      ++empty;
      return;
    }
    items.push(item);
    numbers.push(i + 1);
  });
  return { items, numbers, missingColumn, empty, lines: lines.length };
}

// The key fields' bytes, judged before any item runs: a key the encoding
// cannot hold is told once, at its field.
function judgeFields(job) {
  const opts = { encoding: job.encoding };
  const fields = [["encoding", () => varnok.encodeMany([], "", opts)]];
  if (job.action !== "check") fields.push(["key", () => varnok.encodeMany([], job.key, opts)]);
  if (job.action === "rekey") {
    fields.push(["new-key", () => varnok.rekeyMany([], "", job.newKey, opts)]);
  }
  for (const [field, call] of fields) {
    try {
      call();
    } catch (error) {
      return { field, message: error.message };
    }
  }
  return null;
}

// One chunk's rows: kinds, states and results (or messages), by action.
function work(job, items) {
  const opts = { encoding: job.encoding, errors: "null" };
  const one = { encoding: job.encoding };
  const n = items.length;
  const kinds = new Uint8Array(n);
  const states = new Array(n).fill("");
  const results = new Array(n).fill("");
  const messages = new Array(n).fill("");
  const runnable = [];
  items.forEach((item, i) => {
    if (item === MISSING_MARK) {
      kinds[i] = MISSING;
      states[i] = "missing, passed through";
      results[i] = item;
    } else {
      runnable.push(i);
    }
  });
  const list = runnable.map((i) => items[i]);
  const fail = (i, message) => {
    kinds[i] = FAILED;
    states[i] = "failed";
    results[i] = "";
    messages[i] = withNote(message, items[i]);
  };

  if (job.action === "encode") {
    const out = varnok.encodeMany(list, job.key, opts);
    runnable.forEach((i, j) => {
      const text = items[i];
      if (out[j] === null) {
        fail(i, errorMessage(() => varnok.encode(text, job.key, one)));
        return;
      }
      results[i] = out[j];
      const zero = text.indexOf("\0");
      if (zero >= 0) {
        // Counted in the encoding's bytes, from 1.
        const before = (varnok.encode(text.slice(0, zero), job.key, one).length - 2) / 2;
        kinds[i] = WARNING;
        states[i] = `text holds byte 0 at byte ${before + 1}; it will decode as 255`;
      } else {
        states[i] = "encoded";
      }
    });
    return { kinds, states, results, messages };
  }

  // Cipher texts: each one judged, whatever the action.
  const found = varnok.checkMany(list, opts);
  const findings = found.map((f) => (f instanceof Error ? { error: f.message } : { finding: f }));

  if (job.action === "check") {
    runnable.forEach((i, j) => {
      const { finding, error } = findings[j];
      if (error !== undefined) {
        fail(i, error);
      } else if (finding === null) {
        states[i] = "canonical";
        results[i] = "canonical";
      } else if (/^(unreadable seed pair|empty)/.test(finding)) {
        fail(i, finding);
      } else {
        kinds[i] = LENIENT;
        states[i] = "not canonical";
        results[i] = finding;
        messages[i] = whitespaceNote(items[i]);
      }
    });
    return { kinds, states, results, messages };
  }

  const out = job.action === "decode"
    ? varnok.decodeMany(list, job.key, opts)
    : varnok.rekeyMany(list, job.key, job.newKey, opts);
  runnable.forEach((i, j) => {
    const item = items[i];
    if (out[j] === null) {
      fail(i, errorMessage(() => (job.action === "decode"
        ? varnok.decode(item, job.key, one)
        : varnok.rekey(item, job.key, job.newKey, one))));
      return;
    }
    results[i] = out[j];
    const { finding } = findings[j];
    if (finding) {
      kinds[i] = LENIENT;
      states[i] = `read leniently: ${finding}`;
      messages[i] = whitespaceNote(item);
    } else {
      states[i] = "canonical";
    }
  });
  return { kinds, states, results, messages };
}

// The last run's rows, column by column: they stay here, and the page asks
// for the ones it shows, the copy and the CSV.
let last = null;

// Rows sent with the first progress, so that the table fills at once.
const FIRST_ROWS = 500;

function rowsOf(from, count) {
  const to = Math.min(from + count, last.items.length);
  const pick = (values) => values.slice(from, to);
  return { at: from, numbers: pick(last.numbers), items: pick(last.items), kinds: pick(last.kinds),
           states: pick(last.states), results: pick(last.results), messages: pick(last.messages) };
}

function run(job) {
  last = null;
  const refused = judgeFields(job);
  if (refused) {
    postMessage({ type: "refused", ...refused });
    return;
  }
  const { items, numbers, missingColumn, empty, lines } = parse(job.text, job.column);
  postMessage({ type: "start", total: items.length, empty, lines });
  const rows = { lines, numbers, items, kinds: [], states: [], results: [], messages: [] };
  const tally = [0, 0, 0, 0, 0];
  for (let at = 0; at < items.length; at += CHUNK) {
    const chunk = items.slice(at, at + CHUNK);
    const done = work(job, chunk);
    chunk.forEach((_, i) => {
      if (missingColumn.has(at + i)) {
        done.kinds[i] = FAILED;
        done.states[i] = "failed";
        done.results[i] = "";
        done.messages[i] = `line ${numbers[at + i]} has no column ${job.column + 1}`;
      }
      ++tally[done.kinds[i]];
      rows.kinds.push(done.kinds[i]);
      rows.states.push(done.states[i]);
      rows.results.push(done.results[i]);
      rows.messages.push(done.messages[i]);
    });
    const progress = { type: "progress", done: rows.kinds.length };
    if (at < FIRST_ROWS) {
      last = rows;
      progress.rows = rowsOf(at, Math.min(chunk.length, FIRST_ROWS - at));
    }
    postMessage(progress);
  }
  last = rows;
  postMessage({
    type: "done",
    total: items.length,
    ok: tally[OK],
    lenient: tally[LENIENT],
    failed: tally[FAILED],
    missing: tally[MISSING],
    warnings: tally[WARNING],
    empty,
  });
}

// The results as one column, a line for each line of the items, so that it
// fits beside the column they came from: empty lines stay empty, a failed
// item is written as \N (as psql's COPY writes a NULL: never the same as a
// result, which the empty text can be), and a cell that holds a line break,
// a tab or a quote is quoted as spreadsheets quote it.
function column() {
  const out = new Array(last.lines).fill("");
  for (let i = 0; i < last.items.length; ++i) {
    let value = last.kinds[i] === FAILED ? MISSING_MARK : last.results[i];
    if (/[\t\r\n"]/.test(value)) value = `"${value.replaceAll('"', '""')}"`;
    out[last.numbers[i] - 1] = value;
  }
  return out.join("\n");
}

// A cell a spreadsheet would run as a formula is given a leading apostrophe,
// which spreadsheets show as text; every cell is quoted.
function csvCell(value) {
  const safe = /^[=+\-@\t\r]/.test(value) ? `'${value}` : value;
  return `"${safe.replaceAll('"', '""')}"`;
}

function csv() {
  const lines = [["line", "item", "state", "result", "message"].map(csvCell).join(",")];
  for (let i = 0; i < last.items.length; ++i) {
    const failed = last.kinds[i] === FAILED;
    lines.push([String(last.numbers[i]), last.items[i], last.states[i],
                failed ? "" : last.results[i], last.messages[i]].map(csvCell).join(","));
  }
  // A byte order mark, so that spreadsheets read it as UTF-8.
  return new Blob([`\ufeff${lines.join("\r\n")}\r\n`], { type: "text/csv;charset=utf-8" });
}

self.onmessage = ({ data }) => {
  try {
    if (data.type === "run") run(data.job);
    else if (data.type === "rows") postMessage({ type: "rows", rows: rowsOf(data.from, data.count) });
    else if (data.type === "column") postMessage({ type: "column", text: column() });
    else if (data.type === "csv") postMessage({ type: "csv", blob: csv() });
    else throw new Error(`unknown request ${String(data.type)}`);
  } catch (error) {
    postMessage({ type: "failed", message: error instanceof Error ? error.message : String(error) });
  }
};
