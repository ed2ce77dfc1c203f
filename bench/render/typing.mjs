#!/usr/bin/env node
// Typing in the editor of a ~300 KB document, in the app's own web view.
//
// A temporary project holds the large document (as its readme) and a tree of
// small documents beside it, so that whatever re-renders with every keystroke
// has a realistic sidebar to redraw. The document is opened in the editor and
// text is typed through WebDriver key actions at a human pace (one key every
// 60–100 ms), in bursts with short pauses between them, as people type. A
// page-side heartbeat (a chained zero-delay timer) records how long the main
// thread was blocked: WebKit has no long-task observer, and every gap in the
// heartbeat is time in which a keystroke could not have been handled. Also
// recorded, per key, the time from the key's event to the first task after
// its input event has been handled (what the keystroke itself costs), and how
// long after the last keystroke the preview shows the typed text.
//
// The heartbeat runs from the first key until the preview has caught up, so
// preview renders that fall in the pauses between bursts count as blocks:
// a key typed just after a pause would wait for them.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node bench/render/typing.mjs [RUNS] [WARMUP]
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import path from "node:path";

import { App, cleanup, tempDir } from "../../ui/e2e/driver.mjs";
import { generateDocument, random } from "./generate.mjs";

const RUNS = Number(process.argv[2] ?? 5);
const WARMUP = Number(process.argv[3] ?? 1);
const GOAL_MS = 50;
const DOC_BYTES = 300 * 1024;
// Three bursts of words; the pauses between them are long enough for a
// preview that waits for a quiet moment to render in them.
const BURSTS = ["typed words ", "at a human pace ", "in a large note"];
const PAUSE_MS = 600;

const t0 = Date.now();
const progress = (what) => process.stderr.write(`[${((Date.now() - t0) / 1000).toFixed(1)} s] ${what}\n`);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const percentile = (values, p) => {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (values) => percentile(values, 50);

/** Key actions for a burst: each key is pressed and released, then a 60–100 ms pause. */
function keyActions(burst, next) {
  const actions = [];
  for (const ch of burst) {
    actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
    actions.push({ type: "pause", duration: 60 + Math.round(next() * 40) });
  }
  return actions;
}

// ---- page side ----

/** Puts the caret at the end of the paragraph before `### Steps <n>` and starts the monitors. */
function startMonitor(section) {
  // The editor's view, found from its content element as CodeMirror's own
  // EditorView.findFromDOM does: the page exports no way to reach it.
  const view = document.querySelector(".markdown-editor-textarea")?.cmTile?.root?.view;
  if (!view) throw new Error("no editor view on .markdown-editor-textarea");
  const area = view.contentDOM;
  const text = view.state.doc.toString();
  const at = text.indexOf(`\n\n### Steps ${section}\n`);
  if (at < 0) throw new Error(`no section ${section}`);
  view.focus();
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  const state = {
    gaps: [],
    keys: [],
    inputs: [],
    mutations: [],
    running: true,
    start: performance.now(),
  };
  window.__typingBench = state;
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    state.gaps.push([last, now - last]);
    last = now;
    if (state.running) setTimeout(beat, 0);
  };
  setTimeout(beat, 0);
  // The key's own cost: from its event to the first task after the input
  // event. A render the workspace schedules for a later task is not part of
  // it, but the heartbeat sees it.
  const channel = new MessageChannel();
  const pending = [];
  channel.port1.onmessage = () => {
    const key = pending.shift();
    if (key !== undefined) state.keys.push(performance.now() - key);
  };
  state.onKeyDown = (event) => pending.push(event.timeStamp);
  state.onInput = () => {
    state.inputs.push(performance.now());
    channel.port2.postMessage(0);
  };
  area.addEventListener("keydown", state.onKeyDown, true);
  area.addEventListener("input", state.onInput, true);
  const preview = document.querySelector(".markdown-editor-preview-body");
  if (preview) {
    state.observer = new MutationObserver(() => state.mutations.push(performance.now()));
    state.observer.observe(preview, { childList: true, subtree: true, characterData: true });
  }
  return { caret: at, length: text.length };
}

/** How many times the preview shows `text` (-1: there is no preview). */
function previewCount(text) {
  const preview = document.querySelector(".markdown-editor-preview-body");
  return preview ? preview.textContent.split(text).length - 1 : -1;
}

/**
 * True once the preview shows `text` more often than `before` times (or
 * there is no preview): earlier sessions typed the same text elsewhere.
 */
function previewShows(text, before) {
  const preview = document.querySelector(".markdown-editor-preview-body");
  return !preview || preview.textContent.split(text).length - 1 > before;
}

function stopMonitor() {
  const state = window.__typingBench;
  state.running = false;
  state.observer?.disconnect();
  const view = document.querySelector(".markdown-editor-textarea").cmTile.root.view;
  const area = view.contentDOM;
  area.removeEventListener("keydown", state.onKeyDown, true);
  area.removeEventListener("input", state.onInput, true);
  const lastInput = state.inputs.at(-1) ?? state.start;
  const firstInput = state.inputs[0] ?? state.start;
  const lastMutation = state.mutations.filter((t) => t >= lastInput).at(-1) ?? null;
  // Gaps while typing: from the first key to the last one; gaps of the
  // catch-up: after the last key, while the preview comes level.
  const typing = state.gaps.filter(([at, ms]) => at + ms >= firstInput && at <= lastInput).map(([, ms]) => ms);
  const catchUp = state.gaps.filter(([at]) => at > lastInput).map(([, ms]) => ms);
  return {
    typing,
    catchUp,
    keys: state.keys,
    inputs: state.inputs.length,
    previewLagMs: lastMutation === null ? null : lastMutation - lastInput,
    value: view.state.doc.toString(),
  };
}

// ---- driver side ----

async function typeOnce(app, section, next) {
  const typed = BURSTS.join("");
  progress(`typing in section ${section}`);
  const shownBefore = await app.exec(previewCount, typed.trim());
  const { caret } = await app.exec(startMonitor, section);
  // A request per burst: the driver answers once the page has taken every
  // key, which a page that renders after each key makes take minutes.
  for (const [b, burst] of BURSTS.entries()) {
    if (b > 0) await sleep(PAUSE_MS);
    await app.request("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: keyActions(burst, next) }],
    });
    await app.request("DELETE", "/actions");
  }
  progress("typed; waiting for the preview");
  await app.waitFor(previewShows, {
    args: [typed.trim(), shownBefore],
    timeout: 60000,
    message: "the preview to show the typed text",
  });
  // Let a render that is still committing finish before reading the monitors.
  await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))));
  const result = await app.exec(stopMonitor);
  if (result.value.slice(caret, caret + typed.length) !== typed) {
    throw new Error(`the editor holds ${JSON.stringify(result.value.slice(caret, caret + typed.length))}, not the typed text`);
  }
  if (result.inputs !== typed.length) throw new Error(`${result.inputs} input events for ${typed.length} keys`);
  delete result.value;
  return result;
}

async function selectLayout(app, label) {
  await app.exec((l) => {
    const button = [...document.querySelectorAll(".markdown-editor-pill")].find((b) => b.textContent.trim() === l);
    button.click();
  }, label);
  await app.waitFor((l) => {
    const pressed = document.querySelector('.markdown-editor-pill[aria-pressed="true"]');
    return pressed?.textContent.trim() === l && document.activeElement?.classList.contains("markdown-editor-textarea");
  }, { args: [label] });
}

const home = tempDir("scrivlet-typing-");
const projectDir = path.join(home, "project");
const content = generateDocument(DOC_BYTES);
mkdirSync(projectDir, { recursive: true });
writeFileSync(path.join(projectDir, "README.md"), content);
for (let f = 0; f < 12; f++) {
  for (let d = 0; d < 10; d++) {
    const dir = path.join(projectDir, `area-${f}`, d % 2 ? "notes" : "");
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, `topic-${d}.md`), `# Topic ${f}.${d}\n\nA short note.\n`);
  }
}
const registry = path.join(home, "projects.json");
execFileSync(
  process.env.SCRIVLET_BIN,
  ["--invoke", "create_project", JSON.stringify({ input: { name: "Typing", folderPath: projectDir } })],
  { env: { ...process.env, SCRIVLET_PROJECTS_CONFIG: registry }, encoding: "utf8" },
);

const app = await App.start({ registry, dataHome: home });
// An interrupted run still closes the app it started.
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, () => app.stop().finally(() => (cleanup(home), process.exit(130))));
}
try {
  console.log(`load average at start: ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`);
  console.log(`document: ${Buffer.byteLength(content)} bytes, ${content.split("\n").length} lines`);
  await app.request("POST", "/window/rect", { width: 1440, height: 900 });
  await app.request("POST", "/timeouts", { script: 600000 });
  await app.waitFor(() => decodeURIComponent(location.pathname) === "/docs/README.md", { timeout: 30000 });
  await app.waitFor(() => document.querySelector(".markdown-reading-document h1")?.textContent === "Generated handbook", { timeout: 60000 });
  progress("document shown; starting to edit");
  await app.exec(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Edit Markdown").click());
  await app.waitFor(() => document.activeElement?.classList.contains("markdown-editor-textarea"), { timeout: 30000 });
  await app.waitFor(() => document.querySelector(".markdown-editor-preview-body h1")?.textContent === "Generated handbook", { timeout: 60000 });

  const next = random(7);
  const sections = content.match(/^### Steps \d+$/gm).length;
  let section = 10;
  const rows = [];
  for (const [label, layout] of [
    ["split", "Split"],
    ["source", "Source"],
  ]) {
    await selectLayout(app, layout);
    await sleep(500);
    // Warm-up sessions, then the measured ones, each in another section.
    const runs = [];
    for (let i = 0; i < WARMUP + RUNS; i++) {
      section = (section + 37) % sections || 1;
      const result = await typeOnce(app, section, next);
      if (i >= WARMUP) runs.push(result);
      await sleep(300);
    }
    rows.push({ label, runs });
  }

  const fmt = (ms) => (ms === null ? "     -" : ms.toFixed(1).padStart(6));
  console.log(`runs: ${RUNS} per layout (after ${WARMUP} warm-up), ${BURSTS.join("").length} keys each in ${BURSTS.length} bursts`);
  console.log("all figures in ms; block = a gap in the page's heartbeat");
  console.log("layout  run  max block typing  p95 gap typing  max key  p95 key  max block catch-up  preview lag");
  for (const { label, runs } of rows) {
    runs.forEach((r, i) => {
      console.log(
        `${label.padEnd(7)} ${String(i + 1).padStart(3)}  ${fmt(Math.max(...r.typing))}            ${fmt(percentile(r.typing, 95))}          ${fmt(Math.max(...r.keys))}   ${fmt(percentile(r.keys, 95))}   ${fmt(r.catchUp.length ? Math.max(...r.catchUp) : 0)}              ${fmt(r.previewLagMs)}`,
      );
    });
  }
  for (const { label, runs } of rows) {
    const maxBlocks = runs.map((r) => Math.max(...r.typing));
    const p95s = runs.map((r) => percentile(r.typing, 95));
    const maxKeys = runs.map((r) => Math.max(...r.keys));
    const catchUps = runs.map((r) => (r.catchUp.length ? Math.max(...r.catchUp) : 0));
    const lags = runs.map((r) => r.previewLagMs).filter((v) => v !== null);
    const both = (values) => `best ${fmt(Math.min(...values)).trim()}, median ${fmt(median(values)).trim()}`;
    console.log(`${label}: max block while typing ${both(maxBlocks)}; p95 gap ${both(p95s)}; max key ${both(maxKeys)}`);
    if (lags.length) {
      console.log(`${label}: preview lag after the last key ${both(lags)}; its longest block ${both(catchUps)}`);
    }
    const verdict = (ms) => (ms <= GOAL_MS ? "met" : "missed");
    console.log(
      `${label}: goal max block ≤ ${GOAL_MS} ms while typing: best ${verdict(Math.min(...maxBlocks))}, median ${verdict(median(maxBlocks))}`,
    );
  }
} finally {
  await app.stop();
  cleanup(home);
}
