#!/usr/bin/env node
// Rendering speed of the document view in the app's own web view: the time
// from new content to its nodes in the page (and to the laid-out page), the
// pipeline up to the sanitised HTML, and bare markdown-it on the same text in
// the same engine. Prints medians over several runs after warm-up runs, and
// the best run of each figure: on a shared machine the best run is the
// nearest to the cost of the work itself.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node bench/render/run.mjs [RUNS]
import { cpus, loadavg } from "node:os";

import { App } from "../../ui/e2e/driver.mjs";
import { generateDocument } from "./generate.mjs";

const RUNS = Number(process.argv[2] ?? 9);
const WARMUP = 3;
// The page idles this long before each run, as it does between a person's
// actions. Back to back, a run started while the engine still collected what
// the previous run's extra pipelines (the bare parse, the stages) left
// behind: on 1 MB, its first piece then took 38–140 ms instead of 5–14.
const SETTLE_MS = 1500;
const SIZES = [
  ["10 KB", 10 * 1024, { mount: 16 }],
  ["1 MB", 1024 * 1024, { mount: 400, ratio: 3 }],
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

function benchOnce(content) {
  const detail = { content, runs: 1 };
  document.dispatchEvent(new CustomEvent("scrivlet-test:bench", { detail }));
  return detail.result;
}

const app = await App.start();
try {
  console.log(`load average at start: ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`);
  await app.waitFor(() => document.documentElement.dataset.testStage === "ready");
  await app.request("POST", "/timeouts", { script: 600000 });
  const rows = [];
  for (const [label, bytes, goal] of SIZES) {
    const content = generateDocument(bytes);
    const figures = { mountMs: [], layoutMs: [], pipelineMs: [], markdownItMs: [] };
    const stages = {};
    for (let i = 0; i < WARMUP + RUNS; i++) {
      await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
      const { ok, value: result, error } = await app.execAsync(benchOnce, content);
      if (!ok) throw new Error(`the benchmark failed in the page: ${error}`);
      if (i < WARMUP) continue;
      for (const key of Object.keys(figures)) figures[key].push(...result[key]);
      for (const [stage, ms] of Object.entries(result.stages)) (stages[stage] ??= []).push(ms);
    }
    const m = Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, median(v)]));
    const best = Object.fromEntries(Object.entries(figures).map(([k, v]) => [k, Math.min(...v)]));
    const s = Object.fromEntries(Object.entries(stages).map(([k, v]) => [k, median(v)]));
    const sBest = Object.fromEntries(Object.entries(stages).map(([k, v]) => [k, Math.min(...v)]));
    rows.push({ label, bytes: Buffer.byteLength(content), goal, stages: s, stagesBest: sBest, best, ...m });
  }
  const fmt = (ms) => ms.toFixed(1).padStart(8);
  console.log(`runs: ${RUNS} (after ${WARMUP} warm-up), medians in ms`);
  console.log("document      bytes  markdown-it  pipeline  committed  laid out  committed/markdown-it");
  for (const r of rows) {
    console.log(
      `${r.label.padEnd(8)} ${String(r.bytes).padStart(10)} ${fmt(r.markdownItMs)}    ${fmt(r.pipelineMs)}  ${fmt(r.mountMs)}  ${fmt(r.layoutMs)}  ${(r.mountMs / r.markdownItMs).toFixed(2).padStart(8)}x`,
    );
    const b = r.best;
    console.log(
      `  best   ${" ".repeat(10)} ${fmt(b.markdownItMs)}    ${fmt(b.pipelineMs)}  ${fmt(b.mountMs)}  ${fmt(b.layoutMs)}  ${(b.mountMs / b.markdownItMs).toFixed(2).padStart(8)}x`,
    );
  }
  console.log("stages of the pipeline, each timed alone (medians in ms):");
  for (const r of rows) {
    const list = (stages) => Object.entries(stages).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(", ");
    console.log(`  ${r.label} median: ${list(r.stages)}`);
    console.log(`  ${r.label} best:   ${list(r.stagesBest)}`);
  }
  for (const r of rows) {
    const verdict = (ok) => (ok ? "met" : "missed");
    const goals = [
      `committed ≤ ${r.goal.mount} ms: median ${verdict(r.mountMs <= r.goal.mount)}, best ${verdict(r.best.mountMs <= r.goal.mount)}`,
    ];
    if (r.goal.ratio) {
      goals.push(
        `≤ ${r.goal.ratio}× markdown-it: median ${verdict(r.mountMs / r.markdownItMs <= r.goal.ratio)}, best ${verdict(r.best.mountMs / r.best.markdownItMs <= r.goal.ratio)}`,
      );
    }
    console.log(`${r.label}: ${goals.join("; ")}`);
  }
} finally {
  await app.stop();
}
