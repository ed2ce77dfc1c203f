#!/usr/bin/env node
// Flow diagrams in the app's own web view, through the document view's test
// stage:
//  - a document with ten flows (12 to 30 boxes each), from the new content to
//    every flow near the visible part of the page drawn: the time, and the
//    longest the page was held meanwhile (the largest gap between two turns
//    of its event loop, which is what a key typed meanwhile waits);
//  - a flow of 200 boxes and 300 arrows, panned and zoomed one step per
//    frame: the script time of each step (from the event to the end of the
//    work it queued as microtasks: the canvas's store and React's commit).
// Prints every run and the median.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node bench/render/flow.mjs [RUNS]
import { cpus, loadavg } from "node:os";

import { App } from "../../ui/e2e/driver.mjs";

const RUNS = Number(process.argv[2] ?? 5);

const fence = (text) => "```flow\n" + text + "\n```\n\n";

/** A random flow: a spine so every box is reached, then random arrows, some labelled. */
function randomFlow(nodes, edges, seed, prefix = "N") {
  let s = seed >>> 0;
  const next = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const lines = [];
  for (let i = 1; i < nodes; i++) lines.push(`${prefix}${Math.floor(next() * i)}[Step ${i - 1}] --> ${prefix}${i}[Step ${i} of the work]`);
  for (let k = nodes - 1; k < edges; k++) {
    const a = Math.floor(next() * nodes);
    const b = Math.floor(next() * nodes);
    lines.push(next() < 0.3 ? `${prefix}${a} -->|if ${k}| ${prefix}${b}` : `${prefix}${a} --> ${prefix}${b}`);
  }
  return lines.join("\n");
}

function tenFlows() {
  let doc = "# Ten flows\n\n";
  for (let i = 0; i < 10; i++) {
    const nodes = 12 + ((i * 7) % 19);
    doc += `## Flow ${i}\n\nWhat flow ${i} does, in a few words.\n\n` + fence(randomFlow(nodes, Math.round(nodes * 1.4), i + 1, `F${i}_`));
  }
  return doc;
}

/** In the page: renders `content`, then measures until no flow near the view is loading. */
function measureRender(content) {
  const stage = () => document.getElementById("scrivlet-test-stage");
  const near = (e) => {
    const r = e.getBoundingClientRect();
    return r.bottom > -innerHeight && r.top < 2 * innerHeight;
  };
  const loading = () => [...(stage()?.querySelectorAll('[data-flow-state="loading"]') ?? [])].some(near);
  return new Promise((resolve, reject) => {
    let last = performance.now();
    let longest = 0;
    const channel = new MessageChannel();
    const start = performance.now();
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (!loading()) {
        const states = [...stage().querySelectorAll("[data-flow-state]")].filter(near).map((f) => f.getAttribute("data-flow-state"));
        resolve({ ms: now - start, longestMs: longest, states });
        return;
      }
      if (now - start > 60000) return reject(new Error("flows still loading after a minute"));
      channel.port2.postMessage(0);
    };
    document.dispatchEvent(new CustomEvent("scrivlet-test:render", { detail: { content } }));
    stage()?.scrollIntoView({ block: "start" });
    channel.port2.postMessage(0);
  });
}

/** In the page: pans, then zooms, the first flow one step per frame; the script time of each step. */
function measurePanZoom(steps) {
  const pane = document.querySelector("#scrivlet-test-stage .react-flow__pane");
  const viewport = document.querySelector("#scrivlet-test-stage .react-flow__viewport");
  const r = pane.getBoundingClientRect();
  const cx = r.left + r.width / 2;
  const cy = r.top + r.height / 2;
  const mouse = (type, target, x, y) =>
    target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, view: window, clientX: x, clientY: y, button: 0, buttons: type === "mouseup" ? 0 : 1 }));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const afterMicrotasks = () => new Promise((resolve) => setTimeout(resolve, 0));
  return (async () => {
    const pan = [];
    const zoom = [];
    const before = viewport.style.transform;
    mouse("mousedown", pane, cx, cy);
    for (let i = 1; i <= steps; i++) {
      await frame();
      let end = 0;
      const start = performance.now();
      mouse("mousemove", window, cx + Math.sin(i / 8) * 150, cy + Math.cos(i / 8) * 80);
      queueMicrotask(() => (end = performance.now()));
      await afterMicrotasks();
      pan.push(end - start);
    }
    mouse("mouseup", window, cx, cy);
    const panned = viewport.style.transform !== before;
    const beforeZoom = viewport.style.transform;
    for (let i = 0; i < steps; i++) {
      await frame();
      let end = 0;
      const start = performance.now();
      pane.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: cx, clientY: cy, deltaY: i < steps / 2 ? -40 : 40, deltaMode: 0 }));
      queueMicrotask(() => (end = performance.now()));
      await afterMicrotasks();
      zoom.push(end - start);
    }
    return { pan, zoom, panned, zoomed: viewport.style.transform !== beforeZoom, boxes: document.querySelectorAll("#scrivlet-test-stage .flow-node").length };
  })();
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fmt = (values) => `median ${median(values).toFixed(1)} ms (runs: ${values.map((v) => v.toFixed(1)).join(", ")})`;
const settle = () => new Promise((r) => setTimeout(r, 1500));

console.log(`load average at start: ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`);
const app = await App.start();
try {
  await app.waitFor(() => document.documentElement.dataset.testStage === "ready");
  await app.request("POST", "/timeouts", { script: 120000 });
  const run = async (fn, ...args) => {
    const { ok, value, error } = await app.execAsync(fn, ...args);
    if (!ok) throw new Error(`in the page: ${error}`);
    return value;
  };

  const ten = tenFlows();
  // Warm-up: the canvas's chunk loaded once.
  await run(measureRender, ten);
  const times = [];
  const holds = [];
  let drawn = 0;
  for (let i = 0; i < RUNS; i++) {
    await run(measureRender, "# Empty\n");
    await settle();
    const r = await run(measureRender, ten);
    if (r.states.some((s) => s !== "ready")) throw new Error(`not all drawn: ${r.states.join()}`);
    times.push(r.ms);
    holds.push(r.longestMs);
    drawn = r.states.length;
  }
  console.log(`a document of ten flows, the ${drawn} near the visible part drawn: ${fmt(times)}`);
  console.log(`  longest hold of the page meanwhile: ${fmt(holds)}`);

  const big = "# A large flow\n\n" + fence(randomFlow(200, 300, 99));
  const pans = [];
  const zooms = [];
  const worst = [];
  for (let i = 0; i < RUNS; i++) {
    await settle();
    await run(measureRender, big);
    await settle();
    const r = await run(measurePanZoom, 60);
    if (!r.panned || !r.zoomed) throw new Error("the flow did not move");
    pans.push(median(r.pan));
    zooms.push(median(r.zoom));
    worst.push(Math.max(...r.pan, ...r.zoom));
    if (i === 0) console.log(`200-box flow: ${r.boxes} boxes in the page`);
  }
  console.log(`pan of a 200-box flow, script per frame: ${fmt(pans)}`);
  console.log(`zoom of a 200-box flow, script per frame: ${fmt(zooms)}`);
  console.log(`  the slowest frame of each run: ${fmt(worst)}`);
} finally {
  await app.stop();
}
