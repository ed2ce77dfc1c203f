// Where a click on a large document spends the web process's main thread:
// its CPU time (from /proc, so a busy machine inflates it less than wall
// time), the wall time to the first screen and the longest gap between
// frames, over RUNS clicks after one warm-up.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a -s "-screen 0 1600x1000x24" \
//          node bench/open/click-probe.mjs [DOC, default 0-large/one-mb.md] [RUNS, default 5]
import { readFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";

import { App, APP_URL } from "../../ui/e2e/driver.mjs";
import { descendants, threadMsBetween, threadTicks } from "../proc.mjs";
import { clickToPaint } from "./page.mjs";
import { LARGE, makeProject } from "./project.mjs";

const DOC = process.argv[2] ?? "0-large/one-mb.md";
const RUNS = Number(process.argv[3] ?? 5);
// Between the clicks: the run benchmark's 1.5 s leaves the last large
// document's rest still rendering; a longer pause measures a click alone.
const PAUSE_MS = Number(process.env.PAUSE_MS ?? 1500);
const BENCH_DIR = process.env.SCRIVLET_BENCH_DIR ?? path.join(tmpdir(), "scrivlet-open-bench");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

// The web process's main thread carries the process's own name.
const MAIN = "WebKitWebProces";

const large = LARGE.find((l) => l.path === DOC);
const root = makeProject(path.join(BENCH_DIR, "300"), 300, 5400);
const app = await App.start();
try {
  await app.request("POST", "/timeouts", { script: 120000 });
  const created = await app.invoke("create_project", { input: { name: "probe", folderPath: root } });
  if (!created.ok) throw new Error(JSON.stringify(created.error));
  await app.navigate(`${APP_URL}docs/README.md`);
  await app.waitFor(() => document.querySelector(".markdown-reading-document h1")?.textContent === "Benchmark project");
  if (process.env.EXTRA_CSS)
    await app.exec((css) => document.head.appendChild(Object.assign(document.createElement("style"), { textContent: css })), process.env.EXTRA_CSS);
  if (process.env.COLLAPSE_MAP) await app.click(".markdown-map-collapse");
  const web = descendants(app.appPid()).find((pid) => {
    try { return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith(MAIN); } catch { return false; }
  });
  const rows = [];
  for (let i = 0; i <= RUNS; i++) {
    // Another large document in between, so that no cache of the last
    // rendering answers the click.
    for (const other of [...LARGE.filter((l) => l.path !== DOC), { path: "README.md", heading: "Benchmark project" }]) {
      await app.exec(() => { document.querySelector(".markdown-tree-scroll").scrollTop = 0; });
      await app.execAsync(clickToPaint, other.path, other.heading);
      await sleep(PAUSE_MS);
    }
    const before = threadTicks([web]);
    const { ok, value, error } = await app.execAsync(clickToPaint, DOC, large.heading);
    if (!ok) throw new Error(error);
    const painted = threadTicks([web]);
    await sleep(2000);
    const threads = threadMsBetween(before, painted);
    const ms = (list, name) => list.find(([n]) => n === name)?.[1] ?? 0;
    if (i) {
      rows.push({
        ...value,
        mainMs: ms(threads, MAIN),
        allMs: threads.reduce((sum, [, t]) => sum + t, 0),
        afterMs: ms(threadMsBetween(painted, threadTicks([web])), MAIN),
      });
      console.log(JSON.stringify(Object.fromEntries(threads)));
    }
  }
  console.log(`load ${loadavg()[0].toFixed(2)}; ${DOC}; medians of ${RUNS}`);
  for (const k of ["paintMs", "gapMs", "mainMs", "allMs", "afterMs"])
    console.log(`${k.padEnd(8)} ${median(rows.map((r) => r[k])).toFixed(0).padStart(6)}   [${rows.map((r) => r[k].toFixed(0)).join(" ")}]`);
} finally {
  await app.stop();
}
