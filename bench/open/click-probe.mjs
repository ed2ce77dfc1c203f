// Where a click on a large document spends the web process's main thread:
// its CPU time (from /proc, so a busy machine inflates it less than wall
// time), the wall time to the first screen and the longest gap between
// frames, over RUNS clicks after one warm-up.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a -s "-screen 0 1600x1000x24" \
//          node bench/open/click-probe.mjs [DOC, default 0-large/one-mb.md] [RUNS, default 5]
import { readFileSync, readdirSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import path from "node:path";

import { App, APP_URL } from "../../ui/e2e/driver.mjs";
import { descendants } from "../proc.mjs";
import { LARGE, makeProject } from "./project.mjs";

const DOC = process.argv[2] ?? "0-large/one-mb.md";
const RUNS = Number(process.argv[3] ?? 5);
// Between the clicks: the run benchmark's 1.5 s leaves the last large
// document's rest still rendering; a longer pause measures a click alone.
const PAUSE_MS = Number(process.env.PAUSE_MS ?? 1500);
const BENCH_DIR = process.env.SCRIVLET_BENCH_DIR ?? path.join(tmpdir(), "scrivlet-open-bench");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (v) => [...v].sort((a, b) => a - b)[v.length >> 1];

/** CPU ms of one thread (/proc/PID/task/TID). */
function threadMs(pid, tid) {
  const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
  const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(f[11]) + Number(f[12])) * 10;
}
/** CPU ms of each thread of `pid`, summed by thread name. */
function threadsMs(pid) {
  const byName = {};
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim().replace(/\d+$/, "#");
      byName[name] = (byName[name] ?? 0) + threadMs(pid, tid);
    } catch {
      // Ended meanwhile.
    }
  }
  return byName;
}
const minus = (a, b) => Object.fromEntries(Object.entries(a).map(([k, v]) => [k, v - (b[k] ?? 0)]).filter(([, v]) => v > 0));
const total = (o) => Object.values(o).reduce((a, b) => a + b, 0);

function click(docPath, heading) {
  return new Promise((resolve, reject) => {
    const row = document.querySelector(`[data-file-path="${CSS.escape(docPath)}"]`);
    if (!row) return reject(new Error(`no tree row for ${docPath}`));
    const t0 = performance.now();
    let last = t0;
    let gap = 0;
    row.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0 }));
    const check = () => {
      const now = performance.now();
      gap = Math.max(gap, now - last);
      last = now;
      if (document.querySelector(".markdown-reading-document h1")?.textContent === heading)
        resolve({ paintMs: now - t0, gapMs: gap });
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  });
}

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
    try { return readFileSync(`/proc/${pid}/comm`, "utf8").startsWith("WebKitWebProces"); } catch { return false; }
  });
  const rows = [];
  for (let i = 0; i <= RUNS; i++) {
    // Another large document in between, so that no cache of the last
    // rendering answers the click.
    for (const other of [...LARGE.filter((l) => l.path !== DOC), { path: "README.md", heading: "Benchmark project" }]) {
      await app.exec(() => { document.querySelector(".markdown-tree-scroll").scrollTop = 0; });
      await app.execAsync(click, other.path, other.heading);
      await sleep(PAUSE_MS);
    }
    const main0 = threadMs(web, web);
    const all0 = threadsMs(web);
    const { ok, value, error } = await app.execAsync(click, DOC, large.heading);
    if (!ok) throw new Error(error);
    const main1 = threadMs(web, web);
    const all1 = threadsMs(web);
    await sleep(2000);
    const main2 = threadMs(web, web);
    const threads = minus(all1, all0);
    if (i) {
      rows.push({ ...value, mainMs: main1 - main0, allMs: total(threads), afterMs: main2 - main1 });
      console.log(JSON.stringify(threads));
    }
  }
  console.log(`load ${loadavg()[0].toFixed(2)}; ${DOC}; medians of ${RUNS}`);
  for (const k of ["paintMs", "gapMs", "mainMs", "allMs", "afterMs"])
    console.log(`${k.padEnd(8)} ${median(rows.map((r) => r[k])).toFixed(0).padStart(6)}   [${rows.map((r) => r[k].toFixed(0)).join(" ")}]`);
} finally {
  await app.stop();
}
