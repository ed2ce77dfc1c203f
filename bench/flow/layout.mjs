#!/usr/bin/env node
// layoutFlow, the pure layout of flow blocks, under node: random flows of
// 200 nodes / 300 edges, 2,000 / 3,000 and 20,000 / 30,000 (to show how the
// time grows with the size), and the worst case of the longest-path step, a
// chain recorded from its end. Each figure is the median and the best of the
// runs after warm-up runs, as wall time and as the time the process ran on a
// CPU (the figure to trust on a busy machine).
//
// usage: node bench/flow/layout.mjs [RUNS]
import { performance } from "node:perf_hooks";
import { fileURLToPath, pathToFileURL } from "node:url";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const ui = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../ui");
const { build } = await import(createRequire(path.join(ui, "package.json")).resolve("vite"));

const RUNS = Number(process.argv[2] ?? 15);
const WARMUP = 5;

/** A random flow: a spine so every node is reached, then random arrows, some back. */
function randomFlow(nodes, edges, seed) {
  let s = seed >>> 0;
  const next = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const lines = [];
  for (let i = 1; i < nodes; i++) lines.push(`N${Math.floor(next() * i)}[Step ${i - 1} of the process] --> N${i}[Step ${i} of the process]`);
  for (let k = nodes - 1; k < edges; k++) {
    const a = Math.floor(next() * nodes);
    const b = Math.floor(next() * nodes);
    lines.push(next() < 0.3 ? `N${a} -->|when ${k}| N${b}` : `N${a} --> N${b}`);
  }
  return lines.join("\n");
}

function backwardsChain(nodes) {
  const lines = [];
  for (let i = nodes - 1; i > 0; i--) lines.push(`N${i - 1} --> N${i}`);
  return lines.join("\n");
}

/**
 * Microseconds this process has run on a CPU (all its threads, so the
 * collector's and compiler's helpers count too). On a shared machine the wall
 * time of a millisecond-long call mostly measures the other processes; the
 * run time does not.
 */
const cpuMicros = () => {
  const { user, system } = process.cpuUsage();
  return user + system;
};

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/**
 * The module is TypeScript: the UI's own build tool turns it into one plain
 * module first. Loading it through a running dev server instead left that
 * server's heap and background work in the timed process, and single runs of
 * a sub-millisecond layout then took up to 50 ms.
 */
async function loadLayout() {
  const out = await build({
    configFile: false,
    root: ui,
    logLevel: "silent",
    build: { write: false, minify: false, lib: { entry: path.join(ui, "src/diagrams/flow/layout.ts"), formats: ["es"] } },
  });
  const dir = mkdtempSync(path.join(tmpdir(), "flow-layout-"));
  const file = path.join(dir, "layout.mjs");
  writeFileSync(file, (Array.isArray(out) ? out[0] : out).output[0].code);
  try {
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

{
  const { layoutFlow } = await loadLayout();
  const cases = [
    ["200 nodes / 300 edges", randomFlow(200, 300, 1)],
    ["2,000 nodes / 3,000 edges", randomFlow(2000, 3000, 2)],
    ["20,000 nodes / 30,000 edges", randomFlow(20000, 30000, 3)],
    ["a chain of 10,000 nodes recorded from its end", backwardsChain(10000)],
  ];
  console.log(`node ${process.version}, ${RUNS} runs after ${WARMUP} warm-up runs`);
  for (const [name, definition] of cases) {
    for (let i = 0; i < WARMUP; i++) layoutFlow(definition);
    const times = [];
    const cpu = [];
    let layout;
    for (let i = 0; i < RUNS; i++) {
      const start = performance.now();
      const ran = cpuMicros();
      layout = layoutFlow(definition);
      cpu.push((cpuMicros() - ran) / 1e3);
      times.push(performance.now() - start);
      if (process.env.RAW) console.log(name, times.at(-1).toFixed(2), cpu.at(-1).toFixed(2));
    }
    const back = layout.edges.filter((e) => e.data.isBackEdge).length;
    console.log(
      `${name} (${layout.nodes.length} nodes, ${layout.edges.length} edges kept, ${back} back): ` +
        `median ${median(times).toFixed(2)} ms, best ${Math.min(...times).toFixed(2)} ms; ` +
        `on the CPU median ${median(cpu).toFixed(2)} ms, best ${Math.min(...cpu).toFixed(2)} ms`,
    );
  }
}
