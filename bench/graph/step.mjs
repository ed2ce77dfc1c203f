#!/usr/bin/env node
// One step of the document graph's layout, 10,000 nodes and 30,000 links, in
// a worker of the app's own web view (the engine the layout runs in): the
// layout worker's turn (step, positions array, transfer to the page) against
// a bare d3-force simulation with the same forces, stepped with tick(). Both
// run the whole cooling (285 steps) from the same start in one worker,
// alternating step by step. Prints the median and the total of each, and
// their ratio; the first step (the set-up of the forces) on its own line.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node bench/graph/step.mjs [RUNS]
import { createRequire } from "node:module";
import { cpus, loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { App } from "../../ui/e2e/driver.mjs";
import { makeGraph } from "./graph.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const here = path.dirname(fileURLToPath(import.meta.url));
const ui = path.join(here, "../../ui");
const uiRequire = createRequire(path.join(ui, "package.json"));

/** The worker's script, built by the UI's own build tool as one classic script. */
async function workerSource() {
  const { build } = await import(uiRequire.resolve("vite"));
  const out = await build({
    configFile: false,
    root: ui,
    logLevel: "silent",
    resolve: { alias: { "d3-force": uiRequire.resolve("d3-force") } },
    build: {
      write: false,
      lib: { entry: path.join(here, "stepWorker.js"), formats: ["iife"], name: "graphStepBench" },
    },
  });
  return (Array.isArray(out) ? out[0] : out).output[0].code;
}

/** In the page: runs the worker once over the graph; its result. */
function runWorker(source, nodeList, linkList) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    const worker = new Worker(url);
    let ticks = 0;
    worker.onmessage = ({ data }) => {
      if (data.type === "tick") ticks++;
      if (data.type !== "result") return;
      worker.terminate();
      URL.revokeObjectURL(url);
      if (data.error) reject(new Error(data.error));
      else resolve({ ...data, ticks });
    };
    worker.onerror = (e) => reject(new Error(e.message));
    worker.postMessage({ nodeList, linkList, width: 1200, height: 800 });
  });
}

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const sum = (v) => v.reduce((a, b) => a + b, 0);

const { paths, links } = makeGraph();
const degree = new Array(paths.length).fill(0);
for (const [s, t] of links) degree[s]++, degree[t]++;
const nodeList = paths.map((id, i) => ({ id, linkCount: degree[i] }));
const linkList = links.map(([s, t]) => ({ source: paths[s], target: paths[t] }));
const source = await workerSource();

console.log(`load average at start: ${loadavg().map((l) => l.toFixed(2)).join(" ")} on ${cpus().length} cores`);
console.log(`${nodeList.length} nodes, ${linkList.length} links; runs: ${RUNS}`);
const app = await App.start();
try {
  await app.request("POST", "/timeouts", { script: 600000 });
  const rows = [];
  for (let i = 0; i < RUNS; i++) {
    const { ok, value, error } = await app.execAsync(runWorker, source, nodeList, linkList);
    if (!ok) throw new Error(`in the page: ${error}`);
    const r = value;
    rows.push(r);
    console.log(
      `run ${i + 1}: ${r.ours.length + 1} steps (${r.ticks} ticks reached the page); ` +
        `median step: worker turn ${median(r.ours).toFixed(2)} ms, bare tick ${median(r.plain).toFixed(2)} ms ` +
        `(x${(median(r.ours) / median(r.plain)).toFixed(3)}); ` +
        `all steps: ${sum(r.ours).toFixed(0)} ms against ${sum(r.plain).toFixed(0)} ms ` +
        `(x${(sum(r.ours) / sum(r.plain)).toFixed(3)}); ` +
        `first step with set-up: ${r.oursFirst.toFixed(0)} ms against ${r.bareFirst.toFixed(0)} ms`,
    );
  }
  const ratios = rows.map((r) => median(r.ours) / median(r.plain));
  console.log(
    `median over runs: worker turn ${median(rows.map((r) => median(r.ours))).toFixed(2)} ms, ` +
      `bare d3-force tick ${median(rows.map((r) => median(r.plain))).toFixed(2)} ms, ratio x${median(ratios).toFixed(3)}`,
  );
} finally {
  await app.stop();
}
console.log(`load average at end: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
