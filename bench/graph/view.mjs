#!/usr/bin/env node
// The document graph screen in the app, on a project of 10,000 documents
// and 30,000 links:
//  - from the click on the sidebar's "Doc Graph" to the first frame that
//    shows the nodes (the host's graph, the screen's code and the renderer
//    included): the first open of the session, whose code is loaded and
//    compiled then, and later opens;
//  - the longest the page was held meanwhile (the largest gap between two
//    turns of its event loop);
//  - pan and zoom, one pointer or wheel event per frame, while the layout
//    runs and once it has settled: the frame times (between animation
//    frames), and the longest hold of the page;
//  - the memory (PSS) of the app's processes before the screen opens and
//    once the layout has settled;
//  - the host's reply as the page gets it (get_doc_graph, parsed).
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a -s "-screen 0 1600x1000x24" \
//          node bench/graph/view.mjs [RUNS]
// The project is generated once under $SCRIVLET_BENCH_DIR (default /tmp/scrivlet-graph-view-bench).
import { readFileSync } from "node:fs";
import { cpus, loadavg, tmpdir } from "node:os";
import path from "node:path";

import { App, APP_URL } from "../../ui/e2e/driver.mjs";
import { descendants, pssMiB } from "../proc.mjs";
import { makeGraphProject } from "./graph.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const FRAMES = 120;
const root = path.join(process.env.SCRIVLET_BENCH_DIR ?? path.join(tmpdir(), "scrivlet-graph-view-bench"));

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const pct = (v, p) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(p * v.length))];
const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
};

// In the page: watches the gaps between turns of the event loop until
// `stop()`; `longest()` is the largest so far.
function installHoldWatch() {
  const w = { last: performance.now(), longest: 0, on: true };
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    w.longest = Math.max(w.longest, now - w.last);
    w.last = now;
    if (w.on) channel.port2.postMessage(0);
  };
  w.start = () => {
    w.on = true;
    w.longest = 0;
    w.last = performance.now();
    channel.port2.postMessage(0);
  };
  w.stop = () => {
    w.on = false;
    return w.longest;
  };
  window.__graphBench = w;
}

// In the page: clicks the link to `href`; resolves once `ready()` holds on an
// animation frame, with the ms from the click and the longest hold meanwhile.
function openRoute(href, what) {
  const ready = {
    graph: () => Number(document.querySelector(".doc-graph-canvas")?.dataset.drawnNodes ?? 0) > 0,
    docs: () => !!document.querySelector(".markdown-tree-file"),
  }[what];
  return new Promise((resolve, reject) => {
    const w = window.__graphBench;
    const link = document.querySelector(`a[href="${href}"]`);
    if (!link) return reject(new Error(`no link to ${href}`));
    w.start();
    const t0 = performance.now();
    let stats = null;
    link.click();
    const check = () => {
      const now = performance.now();
      // The counts show once the graph has arrived and been read.
      if (stats === null && document.querySelector(".doc-graph-stats")) stats = now - t0;
      if (ready()) {
        resolve({
          ms: now - t0,
          longest: w.stop(),
          stats,
          nodes: Number(document.querySelector(".doc-graph-canvas")?.dataset.drawnNodes ?? 0),
        });
      } else if (now - t0 > 60000) reject(new Error(`${what} not shown after a minute`));
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

// In the page: `frames` frames of panning (a drag from an empty corner),
// then `frames` of wheel zoom at the centre (in, then out); the time between
// animation frames, and the longest hold of the page. Each of the two stops
// after 20 s, however few frames it has had by then.
function panZoom(frames) {
  const canvas = document.querySelector(".doc-graph-canvas");
  const r = canvas.getBoundingClientRect();
  const x0 = r.right - 30;
  const y0 = r.top + 30;
  const frame = () => new Promise((res) => requestAnimationFrame(res));
  const pointer = (type, x, y) =>
    canvas.dispatchEvent(
      new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0, buttons: type === "pointerup" ? 0 : 1, clientX: x, clientY: y }),
    );
  return (async () => {
    const w = window.__graphBench;
    const layout = () => document.querySelector(".doc-graph-area")?.dataset.layout;
    const startedWith = layout();
    w.start();
    const pan = [];
    const zoom = [];
    let t = await frame();
    pointer("pointerdown", x0, y0);
    const until = (start) => performance.now() - start < 20000;
    const panStart = performance.now();
    for (let i = 1; i <= frames && until(panStart); i++) {
      pointer("pointermove", x0 - 200 * Math.sin(i / 20), y0 + 120 * (1 - Math.cos(i / 20)));
      const now = await frame();
      pan.push(now - t);
      t = now;
    }
    pointer("pointerup", x0, y0);
    const cx = r.left + r.width / 2;
    const cy = r.top + r.height / 2;
    const zoomStart = performance.now();
    for (let i = 0; i < frames && until(zoomStart); i++) {
      canvas.dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, clientX: cx, clientY: cy, deltaY: i < frames / 2 ? -100 : 100 }));
      const now = await frame();
      zoom.push(now - t);
      t = now;
    }
    return { pan, zoom, longest: w.stop(), startedWith, endedWith: layout() };
  })();
}

// In the page: the host's reply as the page gets it, parsed; and the parse
// alone, of the same text.
async function replyInPage(projectId) {
  const t0 = performance.now();
  const value = await window.__scrivlet.invoke("get_doc_graph", { projectId });
  const ms = performance.now() - t0;
  const text = JSON.stringify({ ok: true, value });
  const t1 = performance.now();
  JSON.parse(text);
  return { ms, parseMs: performance.now() - t1, bytes: text.length, nodes: value.nodes.length, edges: value.edges.length };
}

const { nodes, links } = makeGraphProject(root);
console.log(`load average at start: ${loadavg().map((l) => l.toFixed(2)).join(" ")} on ${cpus().length} cores`);
console.log(`project: ${nodes} documents, ${links} links written; runs: ${RUNS} after the first open`);

const app = await App.start();
const ms = (v) => `${v.toFixed(0)} ms`;
const frameLine = (name, v) => {
  const all = v.flat();
  return (
    `${name}: median frame ${median(all).toFixed(1)} ms (${(1000 / median(all)).toFixed(0)} fps), ` +
    `95th percentile ${pct(all, 0.95).toFixed(1)} ms, slowest ${Math.max(...all).toFixed(1)} ms, ` +
    `frames over 33.3 ms: ${all.filter((x) => x > 33.4).length} of ${all.length}`
  );
};
try {
  await app.request("POST", "/timeouts", { script: 600000 });
  const created = await app.invoke("create_project", { input: { name: "Graph bench", folderPath: root } });
  if (!created.ok) throw new Error(`create_project: ${JSON.stringify(created.error)}`);
  const projectId = created.value.project.id;
  const run = async (fn, ...args) => {
    const { ok, value, error } = await app.execAsync(fn, ...args);
    if (!ok) throw new Error(`in the page: ${error}`);
    return value;
  };
  const pids = () => descendants(app.appPid());
  const webPss = () => pssMiB(pids().filter((p) => comm(p).startsWith("WebKitWebProces")));

  await app.navigate(`${APP_URL}docs`);
  await app.waitFor(() => !!document.querySelector(".markdown-tree-file"), { timeout: 60000 });
  await app.exec(installHoldWatch);
  await new Promise((r) => setTimeout(r, 2000));
  const before = { all: pssMiB(pids()), web: webPss() };

  const opens = [];
  const during = [];
  const settled = [];
  const holds = [];
  let after = null;
  for (let i = 0; i <= RUNS; i++) {
    if (i > 0) {
      await run(openRoute, "/docs", "docs");
      await new Promise((r) => setTimeout(r, 2000));
    }
    const open = await run(openRoute, "/graph/docs", "graph");
    const label = i === 0 ? "first open" : `open ${i}`;
    console.log(
      `${label}: first frame with ${open.nodes} nodes ${ms(open.ms)} after the click ` +
        `(the graph's counts shown at ${open.stats === null ? "?" : ms(open.stats)}); ` +
        `longest hold ${ms(open.longest)}`,
    );
    if (i > 0) opens.push(open.ms);
    holds.push(open.longest);
    const moving = await run(panZoom, FRAMES);
    if (moving.startedWith !== "running" || moving.endedWith !== "running")
      console.log(`  (the layout was not running all through pan and zoom)`);
    during.push(moving);
    holds.push(moving.longest);
    console.log(`  ${frameLine("pan while the layout runs", [moving.pan])}`);
    console.log(`  ${frameLine("zoom while the layout runs", [moving.zoom])}; longest hold ${ms(moving.longest)}`);
    const t0 = Date.now();
    await app.waitFor(() => document.querySelector(".doc-graph-area")?.dataset.layout === "done", {
      timeout: 900000,
      message: "the layout to settle",
    });
    console.log(`  layout settled ${((Date.now() - t0) / 1000).toFixed(0)} s after pan and zoom`);
    await new Promise((r) => setTimeout(r, 500));
    const still = await run(panZoom, FRAMES);
    settled.push(still);
    holds.push(still.longest);
    console.log(`  ${frameLine("pan once settled", [still.pan])}`);
    console.log(`  ${frameLine("zoom once settled", [still.zoom])}; longest hold ${ms(still.longest)}`);
    if (!after) after = { all: pssMiB(pids()), web: webPss() };
  }
  if (opens.length) console.log(`\nopen to first drawn frame, later opens: median ${ms(median(opens))} (runs: ${opens.map(ms).join(", ")})`);
  console.log(`all runs: ${frameLine("pan while the layout runs", during.map((d) => d.pan))}`);
  console.log(`all runs: ${frameLine("zoom while the layout runs", during.map((d) => d.zoom))}`);
  console.log(`all runs: ${frameLine("pan once settled", settled.map((d) => d.pan))}`);
  console.log(`all runs: ${frameLine("zoom once settled", settled.map((d) => d.zoom))}`);
  console.log(`longest hold of the page in any measurement: ${ms(Math.max(...holds))} (each: ${holds.map(ms).join(", ")})`);
  console.log(
    `PSS: all app processes ${before.all.toFixed(0)} MiB before the graph, ${after.all.toFixed(0)} MiB with it settled; ` +
      `web process ${before.web.toFixed(0)} → ${after.web.toFixed(0)} MiB`,
  );
  const reply = await run(replyInPage, projectId);
  console.log(
    `host reply get_doc_graph in the page: ${ms(reply.ms)} (${reply.nodes} nodes, ${reply.edges} edges, ` +
      `${(reply.bytes / 1e6).toFixed(1)} MB), of which JSON.parse alone ${ms(reply.parseMs)}`,
  );
} finally {
  await app.stop();
}
console.log(`load average at end: ${loadavg().map((l) => l.toFixed(2)).join(" ")}`);
