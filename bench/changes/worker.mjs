#!/usr/bin/env node
// The changes worker in the app's web view: the block diff (with word diffs)
// and the three-way merge of the same generated 1 MB document as
// diff.mjs, each timed in the page from the request posted to the answer
// received (the texts copied to the worker and the answer copied back
// included), through the worker the app builds.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a -s "-screen 0 1600x1000x24" \
//          node bench/changes/worker.mjs [RUNS, default 15]
import { readdirSync } from "node:fs";
import path from "node:path";

import { App, APP_URL } from "../../ui/e2e/driver.mjs";

const RUNS = Number(process.argv[2] ?? 15);
const WARMUP = 5;
const SIZE = 1024 * 1024;
const dist = path.join(path.dirname(process.env.SCRIVLET_BIN ?? ""), "ui-dist/assets");

function random(seed) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

const WORDS =
  "the document reader project file change version block line merge disk text view".split(
    " ",
  );

/** A document of headings, paragraphs, lists and code blocks, about SIZE bytes. */
function makeDocument(next) {
  const lines = [];
  let bytes = 0;
  const words = (n) =>
    Array.from(
      { length: n },
      () => WORDS[Math.floor(next() * WORDS.length)],
    ).join(" ");
  const push = (line) => {
    lines.push(line);
    bytes += line.length + 1;
  };
  for (let section = 0; bytes < SIZE; section++) {
    push(`## Section ${section}`);
    push("");
    for (let p = 0; p < 3; p++) {
      for (let l = 0; l < 4; l++) push(`${words(9)} ${section}.${p}.${l}.`);
      push("");
    }
    for (let i = 0; i < 4; i++) push(`- ${words(6)} item ${i}`);
    push("");
    push("```js");
    for (let i = 0; i < 4; i++)
      push(`const value${i} = compute(${section}, ${i});`);
    push("```");
    push("");
  }
  return lines;
}

/** The lines with `share` of them changed: a third edited, a third deleted, a third with a line inserted after. */
function changeLines(lines, share, next) {
  const out = [...lines];
  const count = Math.round(lines.length * share);
  const picked = new Set();
  while (picked.size < count) picked.add(Math.floor(next() * lines.length));
  for (const at of [...picked].sort((a, b) => b - a)) {
    const how = at % 3;
    if (how === 0) out[at] = `${out[at]} edited`.replace("the", "a");
    else if (how === 1) out.splice(at, 1);
    else out.splice(at + 1, 0, "An inserted line of text.");
  }
  return out;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const workerFile = readdirSync(dist).find((f) => /^changes\.worker-.*\.js$/.test(f));
if (!workerFile) throw new Error(`no changes worker in ${dist}: build the app first`);

const next = random(7);
const baseLines = makeDocument(next);
const before = baseLines.join("\n");
const after = changeLines(baseLines, 0.01, next).join("\n");
const half = baseLines.length >> 1;
const mine = changeLines(baseLines.slice(0, half), 0.01, next).concat(baseLines.slice(half)).join("\n");
const theirs = baseLines.slice(0, half).concat(changeLines(baseLines.slice(half), 0.01, next)).join("\n");

const app = await App.start();
try {
  const times = await app.execAsync(
    async (url, texts, runs, warmup) => {
      const worker = new Worker(url, { type: "module" });
      let id = 0;
      const ask = (message) =>
        new Promise((resolve, reject) => {
          const mine = ++id;
          const onMessage = ({ data }) => {
            if (data.id !== mine) return;
            worker.removeEventListener("message", onMessage);
            if (data.error) reject(new Error(data.error));
            else resolve(data);
          };
          worker.addEventListener("message", onMessage);
          worker.postMessage({ id: mine, ...message });
        });
      const result = {};
      for (const [name, message] of [
        ["blocks", { op: "blocks", before: texts.before, after: texts.after }],
        ["merge", { op: "merge", base: texts.before, mine: texts.mine, theirs: texts.theirs }],
      ]) {
        for (let i = 0; i < warmup; i++) await ask(message);
        const took = [];
        for (let i = 0; i < runs; i++) {
          const start = performance.now();
          await ask(message);
          took.push(performance.now() - start);
        }
        result[name] = took;
      }
      worker.terminate();
      return result;
    },
    `${APP_URL}assets/${workerFile}`,
    { before, after, mine, theirs },
    RUNS,
    WARMUP,
  );
  if (!times.ok) throw new Error(String(times.error));
  console.log(`${RUNS} runs after ${WARMUP} warm-up runs; document ${(before.length / 1024).toFixed(0)} KiB, ${baseLines.length} lines, 1 % changed`);
  for (const [name, took] of Object.entries(times.value)) {
    console.log(`${name === "blocks" ? "block diff with word diffs" : "three-way merge"} in the worker: median ${median(took).toFixed(2)} ms, best ${Math.min(...took).toFixed(2)} ms`);
  }
} finally {
  await app.stop();
}
