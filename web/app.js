// The support page: the items, key and encoding from the form through the
// package, into the result table. Nothing is stored and nothing is sent.
import * as varnok from "./varnok.js";

const $ = (id) => document.getElementById(id);
const form = $("form");
const body = $("results").querySelector("tbody");

// Control characters shown as \xHH, so that each row stays one line.
function visible(text) {
  return text.replace(/[\x00-\x1f\x7f]/g,
    (c) => `\\x${c.charCodeAt(0).toString(16).toUpperCase().padStart(2, "0")}`);
}

function items() {
  const lines = $("items").value.split("\n").map((line) => line.replace(/\r$/, ""));
  return lines.map((text, i) => ({ line: i + 1, text })).filter(({ text }) => text.trim() !== "");
}

function row({ line, text }, state, result, failed) {
  const tr = document.createElement("tr");
  tr.dataset.line = String(line);
  if (failed) tr.className = "failed";
  for (const [name, value] of [["line", String(line)], ["item", visible(text)], ["state", state],
                               ["result", result]]) {
    const td = document.createElement("td");
    td.className = name;
    td.textContent = value;
    if (name === "state" && state.startsWith("damaged")) td.classList.add("damaged");
    tr.append(td);
  }
  return tr;
}

function show(rows, summary, caption) {
  body.replaceChildren(...rows);
  $("results").hidden = rows.length === 0;
  $("caption").textContent = caption;
  $("summary").textContent = summary;
}

function plural(n, word) {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

// Runs `work` on each item: one row each, its error message in place of a
// result where it fails. Cipher texts are also checked, for the counts.
function run(action, work, ciphers) {
  const list = items();
  const encoding = $("encoding").value;
  let canonical = 0;
  let damaged = 0;
  let failed = 0;
  const rows = list.map((item) => {
    let state = "text";
    if (ciphers) {
      const found = varnok.check(item.text);
      state = found === null ? "canonical" : `damaged: ${found}`;
      if (found === null) ++canonical;
      else ++damaged;
    }
    try {
      return row(item, state, visible(work(item.text, encoding)), false);
    } catch (error) {
      ++failed;
      return row(item, state, error.message, true);
    }
  });
  const counts = ciphers ? `: ${canonical} canonical, ${damaged} damaged` : "";
  const failures = failed ? `; ${failed} failed` : "";
  show(rows, `${action} ${plural(list.length, "item")}${counts}${failures}.`,
       `${action} with ${encoding}; results computed in this page`);
}

const actions = {
  decode: () => run("Decoded", (text, encoding) =>
    varnok.decode(text, $("key").value, { encoding }), true),
  encode: () => run("Encoded", (text, encoding) =>
    varnok.encode(text, $("key").value, { encoding }), false),
  check: () => run("Checked", (text) => varnok.check(text) ?? "canonical", true),
  rekey: () => run("Re-keyed", (text, encoding) =>
    varnok.rekey(text, $("key").value, $("new-key").value, { encoding }), true),
};

form.addEventListener("submit", (event) => {
  event.preventDefault();
  actions.decode();
});
for (const name of ["encode", "check", "rekey"]) {
  $(name).addEventListener("click", () => actions[name]());
}
$("items").addEventListener("keydown", (event) => {
  if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
    event.preventDefault();
    actions.decode();
  }
});
$("show-key").addEventListener("change", (event) => {
  const type = event.target.checked ? "text" : "password";
  $("key").type = type;
  $("new-key").type = type;
});
document.documentElement.dataset.ready = "true";
