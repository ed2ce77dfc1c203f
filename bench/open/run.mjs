#!/usr/bin/env node
// Opening documents and projects in the app, end to end, under Xvfb:
//  - the docs page of a generated project, from navigation to the tree and
//    the document painted (medians over runs after one warm-up);
//  - the app going idle after that (first 1 s window in which all its
//    processes together use at most 2% of a core), the CPU its processes
//    spent from navigation to idle, and its memory (PSS of the app and all
//    its descendant processes) once idle;
//  - a click on a tree row to the first screen of the document painted, for
//    100 KB and 1 MB documents;
//  - where the time of a click goes: the host's reply for the document, and
//    the file list with and without every document's text.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a -s "-screen 0 1600x1000x24" \
//          node bench/open/run.mjs [COUNTS, default 300,2731,10000] [RUNS, default 3]
// Projects are generated once under $SCRIVLET_BENCH_DIR (default /tmp/scrivlet-open-bench).
import { cpus, loadavg, tmpdir } from "node:os";
import path from "node:path";

import { App, APP_URL } from "../../ui/e2e/driver.mjs";
import { descendants, cpuTicks, pssMiB } from "../proc.mjs";
import { clickToPaint } from "./page.mjs";
import { LARGE, makeProject } from "./project.mjs";

const COUNTS = (process.argv[2] ?? "300,2731,10000").split(",").map(Number);
const RUNS = Number(process.argv[3] ?? 3);
// 10,000 documents of 5.4 KB on average make the 54 MB project of the goals.
const AVG_BYTES = 5400;
const BENCH_DIR = process.env.SCRIVLET_BENCH_DIR ?? path.join(tmpdir(), "scrivlet-open-bench");
const TICK_MS = 10; // USER_HZ is 100 on Linux

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

/** Ms from now until the app is idle (at most 2 ticks in a 1 s window); null after 30 s. */
async function waitIdle(pids) {
  const start = Date.now();
  const samples = [];
  while (Date.now() - start < 30000) {
    samples.push([Date.now(), cpuTicks(pids)]);
    const [t, ticks] = samples[samples.length - 1];
    const from = samples.find(([ts]) => ts >= t - 1000);
    if (t - samples[0][0] >= 1000 && t - from[0] >= 900 && ticks - from[1] <= 2) return from[0] - start;
    await sleep(100);
  }
  return null;
}

// In the page: the time (performance.now, from the navigation) of the first
// frame in which the tree and the document's first heading are there.
function pagePainted(heading) {
  return new Promise((resolve) => {
    const check = () => {
      const h1 = document.querySelector(".markdown-reading-document h1");
      if (document.querySelector(".markdown-tree-file") && h1?.textContent === heading)
        resolve(performance.now());
      else requestAnimationFrame(check);
    };
    check();
  });
}

// In the page, before the timing starts: brings a row at the top or the
// bottom of the tree into the drawn window (a tree that draws only rows in
// view may be scrolled to the open document at its other end).
function showRow(path, atTop) {
  return new Promise((resolve) => {
    const tree = document.querySelector(".markdown-tree-scroll");
    if (tree) tree.scrollTop = atTop ? 0 : tree.scrollHeight;
    const check = (frames) => {
      if (document.querySelector(`[data-file-path="${CSS.escape(path)}"]`) || frames > 60) resolve(frames);
      else requestAnimationFrame(() => check(frames + 1));
    };
    check(0);
  });
}

// In the page: how long the host's replies take, parsed, as the page gets them.
async function replyTimes(projectId, paths) {
  const time = async (cmd, args) => {
    const t0 = performance.now();
    const value = await window.__scrivlet.invoke(cmd, args);
    return { ms: performance.now() - t0, bytes: JSON.stringify(value).length };
  };
  const out = {};
  for (const p of paths) out[p] = await time("read_markdown_file", { projectId, path: p });
  out["list without content"] = await time("list_markdown_files", { projectId });
  out["list with content"] = await time("list_markdown_files", { projectId, includeContent: true });
  return out;
}

async function benchProject(count) {
  const root = makeProject(path.join(BENCH_DIR, String(count)), count, AVG_BYTES);
  const app = await App.start();
  try {
    await app.request("POST", "/timeouts", { script: 120000 });
    const created = await app.invoke("create_project", { input: { name: `bench ${count}`, folderPath: root } });
    if (!created.ok) throw new Error(`create_project: ${JSON.stringify(created.error)}`);
    const projectId = created.value.project.id;
    const pids = () => descendants(app.appPid());

    const paints = [];
    const idles = [];
    const cpu = [];
    const pss = [];
    for (let i = 0; i <= RUNS; i++) {
      const before = cpuTicks(pids());
      await app.navigate(`${APP_URL}docs/README.md`);
      const { ok, value, error } = await app.execAsync(pagePainted, "Benchmark project");
      if (!ok) throw new Error(error);
      const idle = await waitIdle(pids());
      const after = cpuTicks(pids());
      if (i === 0) continue; // warm-up: file cache, first compilation of the page's code
      paints.push(value);
      idles.push(idle ?? Infinity);
      cpu.push(((after - before) * TICK_MS) / 1000);
      pss.push(pssMiB(pids()));
    }

    const clicks = Object.fromEntries(LARGE.map((l) => [l.path, { feedback: [], paint: [] }]));
    for (let i = 0; i < RUNS + 1; i++) {
      for (const large of LARGE) {
        await app.execAsync(showRow, "README.md", false);
        const back = await app.execAsync(clickToPaint, "README.md", "Benchmark project");
        if (!back.ok) throw new Error(back.error);
        await app.execAsync(showRow, large.path, true);
        await sleep(1500);
        const { ok, value, error } = await app.execAsync(clickToPaint, large.path, large.heading);
        if (!ok) throw new Error(error);
        if (i === 0) continue;
        clicks[large.path].feedback.push(value.feedbackMs);
        clicks[large.path].paint.push(value.paintMs);
        await sleep(1500);
      }
    }
    const replies = await app.execAsync(replyTimes, projectId, LARGE.map((l) => l.path));
    return {
      count,
      paint: median(paints),
      idle: median(idles),
      cpu: median(cpu),
      pss: median(pss),
      clicks: Object.fromEntries(
        Object.entries(clicks).map(([p, v]) => [p, { feedback: median(v.feedback), paint: median(v.paint) }]),
      ),
      replies: replies.value,
    };
  } finally {
    await app.stop();
  }
}

console.log(`load average at start: ${loadavg()[0].toFixed(2)} on ${cpus().length} cores; runs: ${RUNS} (after 1 warm-up), medians`);
for (const count of COUNTS) {
  const r = await benchProject(count);
  console.log(`\n== ${r.count} documents`);
  console.log(`docs page painted: ${r.paint.toFixed(0)} ms after navigation`);
  console.log(`then idle after:   ${r.idle === Infinity ? "> 30 s" : `${r.idle} ms`}`);
  console.log(`CPU, navigation to idle, all app processes: ${r.cpu.toFixed(2)} s`);
  console.log(`PSS, all app processes, idle: ${r.pss.toFixed(0)} MiB`);
  for (const [p, c] of Object.entries(r.clicks))
    console.log(`click ${p}: first sign ${c.feedback.toFixed(0)} ms, first screen painted ${c.paint.toFixed(0)} ms`);
  for (const [what, t] of Object.entries(r.replies ?? {}))
    console.log(`host reply ${what}: ${t.ms.toFixed(0)} ms, ${(t.bytes / 1024).toFixed(0)} KiB`);
}
