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
import { fileURLToPath, pathToFileURL } from "node:url";
import path from "node:path";
import { createRequire } from "node:module";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";

import { median, versions } from "./document.mjs";

const ui = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../ui");
const { build } = await import(createRequire(path.join(ui, "package.json")).resolve("vite"));

const RUNS = Number(process.argv[2] ?? 15);
const WARMUP = 5;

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

/**
 * The modules are TypeScript: the UI's own build tool turns them into one
 * plain module first (a dev server loading them would leave its heap and
 * background work in the timed process).
 */
async function loadModules() {
  const out = await build({
    configFile: false,
    root: ui,
    logLevel: "silent",
    build: { write: false, minify: false, lib: { entry: path.join(path.dirname(fileURLToPath(import.meta.url)), "modules.ts"), formats: ["es"] } },
  });
  const dir = mkdtempSync(path.join(tmpdir(), "changes-bench-"));
  const file = path.join(dir, "changes.mjs");
  writeFileSync(file, (Array.isArray(out) ? out[0] : out).output[0].code);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

{
  const { diffLines, countChanges, diffBlocks, mergeThree } = await loadModules();
  const { lines: baseLines, before, after, mine, theirs } = versions();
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
}
