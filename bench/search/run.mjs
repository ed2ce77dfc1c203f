#!/usr/bin/env node
// Quick search, find in a document and the document map in the app's web
// view, end to end, under Xvfb, over a generated project of 5,000 documents
// holding some 20 MB of text (with a 1 MB document among them):
//  - quick search: a 12-character query typed at a person's pace (150 ms
//    between keys), with and without "Exact match"; per keystroke, the time
//    from the input event to the new results in the page, laid out (the
//    rendering is synchronous for typing; the layout is forced), p50/p95/max;
//  - find in the 1 MB document: the same per keystroke, until the status and
//    the marks of the new query are in the page, laid out;
//  - the active heading while the 1 MB document scrolls 150 px a frame for
//    300 frames: the time between frames (an upper bound of the script per
//    frame: it also holds style, layout and paint), p50/p95/max, and the
//    frames over 16.7 ms;
//  - the memory quick search adds: PSS of the app and all its processes
//    before quick search is first opened, and once every text is read and
//    prepared and the typing is done.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a -s "-screen 0 1600x1000x24" \
//          node bench/search/run.mjs [RUNS, default 3] [PARTS, default quick,find,scroll]
// The project is generated once under $SCRIVLET_BENCH_DIR (default /tmp/scrivlet-search-bench).
import { cpus, loadavg, tmpdir } from "node:os";
import path from "node:path";

import { App, APP_URL } from "../../ui/e2e/driver.mjs";
import { descendants, pssMiB } from "../proc.mjs";
import { makeProject } from "../open/project.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const PARTS = new Set((process.argv[3] ?? "quick,find,scroll").split(","));
const COUNT = 5000;
// 5,000 documents of 3.8 KB on average, plus the 100 KB and 1 MB ones: 20 MB.
const AVG_BYTES = 3800;
const BENCH_DIR = process.env.SCRIVLET_BENCH_DIR ?? path.join(tmpdir(), "scrivlet-search-bench");
const QUERY = "project file";
const KEY_GAP_MS = 150;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const pct = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};
const summary = (v) =>
  `p50 ${pct(v, 50).toFixed(1)} ms, p95 ${pct(v, 95).toFixed(1)} ms, max ${Math.max(...v).toFixed(1)} ms (${v.length} samples)`;

// In the page: types `text` into the input `selector` one character at a
// time, `gap` ms apart, as the input events of typing; answers the ms from
// each event to `done()` holding, with the layout done.
// `what` says what "done" is: "quick" (the status of this query's results)
// or "find" (the find status and its marks).
function typeTimed(selector, text, gap, what) {
  const done = (typed) => {
    if (what === "quick") {
      const status = document.querySelector(".quick-search-status [role=status]")?.textContent ?? "";
      return input.value === typed && /matches in titles/.test(status);
    }
    const status = document.querySelector(".doc-find-status")?.textContent ?? "";
    const marks = document.querySelectorAll('.markdown-reading-document mark[data-doc-search-match="true"]');
    return (
      input.value === typed &&
      (/^1 of \d+ matches$/.test(status) ? marks.length > 0 : status === "No matches in this document.")
    );
  };
  const input = document.querySelector(selector);
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const times = [];
  return new Promise((resolve, reject) => {
    let i = 0;
    const next = () => {
      if (i >= text.length) return resolve(times);
      const typed = text.slice(0, ++i);
      const t0 = performance.now();
      setValue.call(input, typed);
      input.dispatchEvent(new InputEvent("input", { bubbles: true, data: typed.at(-1), inputType: "insertText" }));
      const check = (tries) => {
        if (done(typed)) {
          void document.body.offsetHeight;
          times.push(performance.now() - t0);
          setTimeout(next, gap);
        } else if (tries > 2000) {
          reject(new Error(`no result for "${typed}"`));
        } else {
          setTimeout(() => check(tries + 1), 0);
        }
      };
      check(0);
    };
    next();
  });
}

// In the page: empties the find box, as typing would.
function clearFind() {
  const input = document.querySelector('input[aria-label="Find in document"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  setValue.call(input, "");
  input.dispatchEvent(new InputEvent("input", { bubbles: true }));
}

// In the page: scrolls the main column `step` px per frame for `frames`
// frames; answers the time between frames.
function scrollFrames(step, frames) {
  const column = document.querySelector(".markdown-main-column");
  return new Promise((resolve) => {
    const gaps = [];
    let last = null;
    let n = 0;
    const tick = (t) => {
      if (last !== null) gaps.push(t - last);
      last = t;
      if (++n > frames) return resolve(gaps);
      column.scrollTop += step;
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}

async function waitIdleFrames(app) {
  // Texts read and prepared: no "Reading texts" line, and two quiet seconds.
  await app.waitFor(() => !document.querySelector(".quick-search-reading"), { timeout: 180000, message: "every text read" });
  await sleep(2000);
}

const root = makeProject(path.join(BENCH_DIR, String(COUNT)), COUNT, AVG_BYTES);
console.log(`load average at start: ${loadavg()[0].toFixed(2)} on ${cpus().length} cores; project ${root}`);
const app = await App.start();
try {
  await app.request("POST", "/timeouts", { script: 300000 });
  await app.request("POST", "/window/rect", { width: 1440, height: 900 });
  const created = await app.invoke("create_project", { input: { name: "search bench", folderPath: root } });
  if (!created.ok) throw new Error(`create_project: ${JSON.stringify(created.error)}`);
  await app.navigate(`${APP_URL}docs/README.md`);
  await app.waitFor(() => document.querySelector(".markdown-reading-document h1")?.textContent === "Benchmark project", {
    timeout: 60000,
  });
  await sleep(3000);
  const pids = () => descendants(app.appPid());
  const pssBefore = pssMiB(pids());

  const typing = { plain: [], exact: [] };
  for (let run = 0; run <= RUNS; run++) {
    for (const mode of ["plain", "exact"]) {
      await app.click(".markdown-search-button");
      await app.waitFor(() => document.activeElement?.getAttribute("aria-label") === "Quick search documents");
      if (run === 0 && mode === "plain") await waitIdleFrames(app);
      const pressed = await app.exec(() => document.querySelector('[aria-label="Exact match"]').getAttribute("aria-pressed"));
      if ((pressed === "true") !== (mode === "exact")) await app.click('[aria-label="Exact match"]');
      const { ok, value, error } = await app.execAsync(typeTimed, '[aria-label="Quick search documents"]', QUERY, KEY_GAP_MS, "quick");
      if (!ok) throw new Error(error);
      if (run > 0) typing[mode].push(...value);
      await app.pressKeys("\uE00C");
      await app.waitFor(() => !document.querySelector(".quick-search-dialog"));
    }
  }
  await sleep(2000);
  const pssAfter = pssMiB(pids());

  console.log(`runs: ${RUNS} (after 1 warm-up); query "${QUERY}" typed ${KEY_GAP_MS} ms apart`);
  console.log(`quick search, ${COUNT} documents, per keystroke:          ${summary(typing.plain)}`);
  console.log(`quick search, exact match, per keystroke:          ${summary(typing.exact)}`);
  console.log(`PSS of all app processes: ${pssBefore.toFixed(0)} MiB before quick search, ${pssAfter.toFixed(0)} MiB with every text read and prepared: +${(pssAfter - pssBefore).toFixed(0)} MiB`);
  // eslint-disable-next-line no-labels
  rest: {
  if (!PARTS.has("find") && !PARTS.has("scroll")) break rest;

  // The 1 MB document, whole (it is rendered in pieces).
  await app.navigate(`${APP_URL}docs/0-large/one-mb.md`);
  await app.waitFor(() => document.querySelector(".markdown-reading-document h1")?.textContent === "One MB", { timeout: 60000 });
  await app.waitFor(
    () => {
      const doc = document.querySelector(".markdown-reading-document .md-document");
      return doc && doc.textContent.length > 700000;
    },
    { timeout: 120000, message: "the whole 1 MB document" },
  );
  await sleep(2000);
  const find = [];
  for (let run = 0; run <= RUNS; run++) {
    await app.exec(clearFind);
    await sleep(500);
    const { ok, value, error } = await app.execAsync(typeTimed, 'input[aria-label="Find in document"]', QUERY, KEY_GAP_MS, "find");
    if (!ok) throw new Error(error);
    if (run > 0) find.push(...value);
  }
  const marks = await app.exec(() => document.querySelectorAll("mark[data-doc-search-match]").length);
  await app.exec(clearFind);
  await sleep(500);
  const headings = await app.exec(() => document.querySelectorAll('[data-doc-heading="true"]').length);
  const scroll = [];
  for (let run = 0; run <= RUNS; run++) {
    await app.exec(() => (document.querySelector(".markdown-main-column").scrollTop = 0));
    await sleep(500);
    const { ok, value, error } = await app.execAsync(scrollFrames, 150, 300);
    if (!ok) throw new Error(error);
    if (run > 0) scroll.push(...value);
  }
  const active = await app.exec(() => document.querySelector(".markdown-map-tree [aria-current]")?.textContent);

  console.log(`find in the 1 MB document, per keystroke:            ${summary(find)} (${marks} marks at the end)`);
  console.log(`scrolling the 1 MB document (${headings} headings), frame to frame: ${summary(scroll)}; over 16.7 ms: ${scroll.filter((g) => g > 16.7).length}; active at the end: ${active}`);
  }
} finally {
  await app.stop();
}
