#!/usr/bin/env node
// The code viewer on large files, in the app's own web view, used through the
// real document view: a 100,000-line source file opened from a reference
// (click to first lines, scrolling, find keystrokes), and a 1,000,000 × 10
// CSV file opened from a link (click to text in the page, to first rows,
// sorting, filter keystrokes, the web process's memory), and our CSV parse
// against papaparse alone on the same text in the same engine.
//
// Each step also reports the CPU time the app's threads spent on it (the host,
// the web process's main thread, its workers, its collector), which a busy
// machine does not inflate as it does the wall-clock figures.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node bench/code/run.mjs [RUNS] [code|csv]
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import path from "node:path";

import { App, cleanup, tempDir } from "../../ui/e2e/driver.mjs";
import { descendants, threadMsBetween, threadTicks } from "../proc.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const ONLY = process.argv[3] ?? null;
const CODE_LINES = 100_000;
const CSV_ROWS = 1_000_000;

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const p95 = (v) => [...v].sort((a, b) => a - b)[Math.min(v.length - 1, Math.floor(v.length * 0.95))];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

function sourceFile() {
  const lines = [];
  for (let i = 1; i <= CODE_LINES; i++) {
    lines.push(
      i % 10 === 0
        ? `export function handler${i}(r: Request) { return fetch(r); }`
        : `  const v${i} = compute(${i}, "line ${i}") + offset;`,
    );
  }
  return lines.join("\n") + "\n";
}

function csvFile() {
  const out = ["id,name,city,amount,ratio,code,flag,date,score,comment"];
  const cities = ["Lisbon", "Oslo", "Nairobi", "Quito", "Hanoi", "Perth", "Lyon"];
  // Ids run downwards, so that sorting the first column ascending moves the last row first.
  for (let i = CSV_ROWS; i >= 1; i--) {
    out.push(
      `${i},name ${i % 5000},${cities[i % 7]},${(i * 37) % 100000}.${i % 100},${(i % 1000) / 1000},C${i % 4096},${i % 2 ? "yes" : "no"},2024-${String((i % 12) + 1).padStart(2, "0")}-${String((i % 28) + 1).padStart(2, "0")},${i % 101},"row ${i}, quoted"`,
    );
  }
  return out.join("\n") + "\n";
}

/** Resident memory of the app's web processes, in bytes. */
function webProcessRss(app) {
  let pids = [];
  try {
    pids = execFileSync("pgrep", ["-P", String(app.appPid())], { encoding: "utf8" }).split("\n").filter(Boolean);
  } catch {
    return 0;
  }
  let total = 0;
  for (const pid of pids) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!name.startsWith("WebKitWebProces")) continue;
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      total += rss ? Number(rss[1]) * 1024 : 0;
    } catch {
      // Gone meanwhile.
    }
  }
  return total;
}

// In the page: clicks `selector` and resolves with the ms until an element
// matching `doneSelector` (with the text `doneText`, when given) is there,
// checked on every change of the page and every frame.
function clickUntil(selector, doneSelector, doneText) {
  const done = () =>
    [...document.querySelectorAll(doneSelector)].some((e) => doneText === null || e.textContent === doneText);
  return new Promise((resolve, reject) => {
    const el = document.querySelector(selector);
    if (!el) return reject(new Error(`no ${selector}`));
    const marks = {};
    const start = performance.now();
    let finished = false;
    const check = () => {
      if (finished) return;
      if (!marks.text && document.querySelector(".csv-table-toolbar, .code-viewer-line")) marks.text = performance.now() - start;
      if (done()) {
        finished = true;
        observer.disconnect();
        resolve({ ms: performance.now() - start, ...marks });
      }
    };
    const observer = new MutationObserver(check);
    observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
    const frame = () => {
      check();
      if (!finished) requestAnimationFrame(frame);
    };
    el.click();
    requestAnimationFrame(frame);
    setTimeout(() => !finished && reject(new Error("timed out")), 60000);
  });
}

// With the find bar open the first Escape only closes the bar, so Escape is
// pressed again on each frame until the dialog has gone.
function closeDialog() {
  return new Promise((resolve) => {
    const wait = () => {
      if (!document.querySelector('[role="dialog"]')) return resolve(true);
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      requestAnimationFrame(wait);
    };
    wait();
  });
}

// In the page: scrolls the code view by `step` pixels `count` times, one step
// a frame; the scroll handler re-renders synchronously, so the time around the
// event is the script of that frame.
function scrollFrames(count, step) {
  const body = document.querySelector(".code-viewer-body");
  const script = [];
  const withLayout = [];
  return new Promise((resolve, reject) => {
    let i = 0;
    const frame = () => {
      if (!body) return reject(new Error("no code view to scroll"));
      const start = performance.now();
      body.scrollTop += step;
      body.dispatchEvent(new Event("scroll"));
      script.push(performance.now() - start);
      void body.querySelector(".code-viewer-line")?.offsetHeight;
      withLayout.push(performance.now() - start);
      if (++i < count) requestAnimationFrame(frame);
      else resolve({ script, withLayout, rows: body.querySelectorAll(".code-viewer-line").length });
    };
    requestAnimationFrame(frame);
  });
}

// In the page: types `text` into the input one character at a time and
// resolves with the ms from each keystroke until anything under
// `watchSelector` changes (its status, its marks, its rows).
function typeTimes(inputSelector, watchSelector, text) {
  const input = document.querySelector(inputSelector);
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const times = [];
  let i = 0;
  return new Promise((resolve, reject) => {
    const next = () => {
      if (i >= text.length) return resolve(times);
      const watched = document.querySelector(watchSelector);
      const start = performance.now();
      const observer = new MutationObserver(() => {
        times.push(performance.now() - start);
        observer.disconnect();
        // Let the page settle between keystrokes, as between a person's.
        setTimeout(next, 150);
      });
      observer.observe(watched, { childList: true, subtree: true, characterData: true, attributes: true });
      setter.call(input, input.value + text[i++]);
      input.dispatchEvent(new Event("input", { bubbles: true }));
      setTimeout(() => reject(new Error(`no change under ${watchSelector} after "${input.value}"`)), 30000);
    };
    next();
  });
}

const home = tempDir("scrivlet-bench-code-");
let app;
try {
  const project = path.join(home, "repo");
  mkdirSync(path.join(project, "src"), { recursive: true });
  mkdirSync(path.join(project, "data"), { recursive: true });
  writeFileSync(path.join(project, "src/big.ts"), sourceFile());
  writeFileSync(path.join(project, "data/big.csv"), csvFile());
  writeFileSync(
    path.join(project, "README.md"),
    "# Bench\n\nThe handlers: `src/big.ts:50000-50010`. The data: [big](data/big.csv).\n",
  );
  const codeBytes = statSync(path.join(project, "src/big.ts")).size;
  const csvBytes = statSync(path.join(project, "data/big.csv")).size;
  const registry = path.join(home, "projects.json");
  const created = execFileSync(
    process.env.SCRIVLET_BIN,
    ["--invoke", "create_project", JSON.stringify({ input: { name: "Bench", folderPath: project } })],
    { env: { ...process.env, SCRIVLET_PROJECTS_CONFIG: registry }, encoding: "utf8" },
  );
  const projectId = JSON.parse(created).project.id;

  console.log(`load average at start: ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`);
  app = await App.start({ registry, dataHome: home });
  await app.request("POST", "/window/rect", { width: 1440, height: 900 });
  await app.request("POST", "/timeouts", { script: 600000 });
  await app.waitFor(() => document.querySelector(".md-code-ref"), { timeout: 60000 });
  const run = async (fn, ...args) => {
    const { ok, value, error } = await app.execAsync(fn, ...args);
    if (!ok) throw new Error(error);
    return value;
  };
  const appPids = () => descendants(app.appPid());
  // Runs `step`, then prints the CPU time of the app's busiest threads during it.
  const cpu = async (label, step) => {
    const before = threadTicks(appPids());
    const value = await step();
    const spent = threadMsBetween(before, threadTicks(appPids())).slice(0, 4);
    console.log(`    CPU ${label}: ${spent.map(([n, ms]) => `${n} ${ms.toFixed(0)} ms`).join(", ") || "none measurable"}`);
    return value;
  };

  if (ONLY !== "csv") {
    console.log(`source file: ${CODE_LINES} lines, ${codeBytes} bytes; runs: ${RUNS}`);
    const opens = [];
    for (let i = 0; i < RUNS; i++) {
      const r = await cpu(`open ${i + 1}`, () => run(clickUntil, ".md-code-ref", '[data-line="50000"]', null));
      opens.push(r.ms);
      if (i < RUNS - 1) await run(closeDialog);
    }
    console.log(`  click to first lines on screen: median ${fmt(median(opens))}, best ${fmt(Math.min(...opens))} (goal ≤ 300 ms)`);
    const scroll = await cpu("scrolling", () => run(scrollFrames, 60, 1400));
    console.log(
      `  scrolling, 60 frames of 1400 px: script p95 ${fmt(p95(scroll.script))}, max ${fmt(Math.max(...scroll.script))}; with layout p95 ${fmt(p95(scroll.withLayout))}; ${scroll.rows} rows in the page (goal: every frame < 16 ms of script)`,
    );
    await run(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "f", ctrlKey: true, bubbles: true }));
      return new Promise((r) => setTimeout(r, 200));
    });
    const find = await cpu("find (with 150 ms pauses)", () =>
      run(typeTimes, 'input[aria-label="Find in file"]', ".code-viewer-body", "handler5"),
    );
    console.log(
      `  find keystrokes ("handler5", one key at a time): p95 ${fmt(p95(find))}, each ${find.map((t) => t.toFixed(1)).join(", ")} ms (goal p95 ≤ 16 ms)`,
    );
    await run(closeDialog);

  }

  if (ONLY !== "code") {
    console.log(`CSV file: ${CSV_ROWS} rows × 10 columns, ${csvBytes} bytes`);
    const rssBefore = webProcessRss(app);
    const csvOpen = await cpu("open", () =>
      run(clickUntil, '.markdown-reading-document a[href*="big.csv"]', ".csv-table-gutter[role=rowheader]", "1"),
    );
    console.log(`  click to the text in the page: ${fmt(csvOpen.text)}; click to first rows on screen: ${fmt(csvOpen.ms)} (goal ≤ 2000 ms)`);
    await cpu("the second after", () => new Promise((r) => setTimeout(r, 1000)));
    const rssOpen = webProcessRss(app);
    const sort = await cpu("sort", () =>
      run(
        clickUntil,
        '[role="columnheader"]:nth-of-type(2) button',
        '.csv-table-row[aria-rowindex="2"] .csv-table-gutter',
        String(CSV_ROWS),
      ),
    );
    console.log(`  sort by the first column: ${fmt(sort.ms)} (goal ≤ 1000 ms)`);
    const filter = await cpu("filter (with 150 ms pauses)", () =>
      run(typeTimes, 'input[aria-label="Filter rows"]', ".csv-table", "lisbo"),
    );
    console.log(
      `  filter keystrokes ("lisbo"): p95 ${fmt(p95(filter))}, each ${filter.map((t) => t.toFixed(1)).join(", ")} ms (goal ≤ 100 ms)`,
    );
    const rssAfter = webProcessRss(app);
    const grown = Math.max(rssOpen, rssAfter) - rssBefore;
    console.log(
      `  web process memory: ${(rssBefore / 2 ** 20).toFixed(0)} MiB before, ${(rssOpen / 2 ** 20).toFixed(0)} MiB open, ${(rssAfter / 2 ** 20).toFixed(0)} MiB after sort and filter; grown ${(grown / csvBytes).toFixed(2)}× the file (goal ≤ 4×)`,
    );
    await run(closeDialog);

    const url = await app.exec(
      (id) => `project-asset://localhost/${encodeURIComponent(`${id}/data/big.csv`)}`,
      projectId,
    );
    const parse = await cpu("parse runs", () => run(
      (u, runs) => {
        const detail = { url: u, name: "big.csv", runs };
        document.dispatchEvent(new CustomEvent("scrivlet-test:delimited-parse", { detail }));
        return detail.result;
      },
      url,
      RUNS,
    ));
    const ours = median(parse.oursMs);
    const papa = median(parse.papaparseMs);
    console.log(
      `  parse on the page, ${parse.rows} records: ours median ${fmt(ours)}, papaparse alone median ${fmt(papa)}; ratio ${(ours / papa).toFixed(2)}× (goal ≤ 1.2×)`,
    );
  }
} finally {
  await app?.stop();
  cleanup(home);
}
