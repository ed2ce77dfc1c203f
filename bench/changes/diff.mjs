#!/usr/bin/env node
// The diffs of the change view under node, on a generated 1 MB Markdown
// document with 1 % of its lines changed (words replaced in some lines,
// lines inserted and deleted at others, spread over the document):
//  - the line diff (what the source view and the change count read);
//  - the block diff with word diffs inside edited paragraphs (what the
//    rendered change view shows), which also cuts both versions into blocks;
//  - the three-way merge of two such edits made to the same base at
//    different places.
// Each figure is the median and the best of the runs after warm-up runs.
// The worker in the app runs these same functions.
//
// usage: node bench/changes/diff.mjs [RUNS, default 15]
import { performance } from "node:perf_hooks";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { createRequire } from "node:module";

const ui = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../ui");
// The modules are TypeScript: Vite (the UI's own build tool) loads them.
const { createServer } = await import(
  createRequire(path.join(ui, "package.json")).resolve("vite")
);

const RUNS = Number(process.argv[2] ?? 15);
const WARMUP = 5;
const SIZE = 1024 * 1024;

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

function measure(name, run, describe) {
  for (let i = 0; i < WARMUP; i++) run();
  const times = [];
  const cpu = [];
  let result;
  for (let i = 0; i < RUNS; i++) {
    const start = performance.now();
    const startCpu = process.cpuUsage();
    result = run();
    const used = process.cpuUsage(startCpu);
    times.push(performance.now() - start);
    cpu.push((used.user + used.system) / 1000);
  }
  // The CPU time is this thread's work alone: on a busy machine the wall
  // time also holds the time spent waiting for a core.
  console.log(
    `${name} (${describe(result)}): median ${median(times).toFixed(2)} ms, best ${Math.min(...times).toFixed(2)} ms; ` +
      `CPU median ${median(cpu).toFixed(2)} ms, best ${Math.min(...cpu).toFixed(2)} ms`,
  );
}

const server = await createServer({
  root: ui,
  logLevel: "error",
  server: { middlewareMode: true },
  appType: "custom",
});
try {
  const { diffLines, countChanges } = await server.ssrLoadModule(
    "/src/changes/lineDiff.ts",
  );
  const { diffBlocks } = await server.ssrLoadModule("/src/changes/blocks.ts");
  const { mergeThree } = await server.ssrLoadModule("/src/changes/merge.ts");
  const next = random(7);
  const baseLines = makeDocument(next);
  const before = baseLines.join("\n");
  const after = changeLines(baseLines, 0.01, next).join("\n");
  // Two edits of the same base at different places, for the merge.
  const mine = changeLines(
    baseLines.slice(0, baseLines.length >> 1),
    0.01,
    next,
  )
    .concat(baseLines.slice(baseLines.length >> 1))
    .join("\n");
  const theirs = baseLines
    .slice(0, baseLines.length >> 1)
    .concat(changeLines(baseLines.slice(baseLines.length >> 1), 0.01, next))
    .join("\n");
  console.log(
    `node ${process.version}, ${RUNS} runs after ${WARMUP} warm-up runs; ` +
      `document ${(before.length / 1024).toFixed(0)} KiB, ${baseLines.length} lines, 1 % of them changed`,
  );
  measure(
    "line diff",
    () => diffLines(before, after),
    (runs) => {
      const { removed, inserted } = countChanges(runs);
      return `${removed} lines removed, ${inserted} inserted`;
    },
  );
  measure(
    "block diff with word diffs",
    () => diffBlocks(before, after),
    (changes) => {
      const count = (kind) => changes.filter((c) => c.kind === kind).length;
      return `${count("changed")} blocks edited, ${count("removed")} removed runs, ${count("inserted")} inserted runs`;
    },
  );
  measure(
    "three-way merge",
    () => mergeThree(before, mine, theirs),
    (merge) => `${merge.conflicts} conflicts, ${merge.hunks.length} hunks`,
  );
} finally {
  await server.close();
}
