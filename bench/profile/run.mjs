#!/usr/bin/env -S node --experimental-websocket
// Where the web process's main thread spends its time during one action in
// the app: the engine's own timeline (script, style, layout, paint, by
// record type, and the longest records) and its JavaScript sampling profile
// (functions by inclusive samples, mapped to the sources when the UI was
// built with source maps: `npx vite build --sourcemap` into MAPS).
//
// The app runs with WebKit's remote inspector on a local port; the tool
// speaks the inspector's protocol over its WebSocket, as the browser's own
// inspector would.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node --experimental-websocket \
//          bench/profile/run.mjs [--url PATH] [--project DIR] [--maps DIR] [--seconds N] ACTION
//   ACTION: "reload" (the page's start), or a JavaScript expression run in
//   the page (for example "document.querySelector('a.tree-file').click()").
import { spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

import { createProject, freePort, tempDir } from "../../ui/e2e/driver.mjs";

const { values: opts, positionals } = parseArgs({
  allowPositionals: true,
  options: {
    url: { type: "string", default: "" },
    project: { type: "string" },
    maps: { type: "string" },
    seconds: { type: "string", default: "4" },
  },
});
const action = positionals[0] ?? "reload";
const binary = process.env.SCRIVLET_BIN;
if (!binary) throw new Error("SCRIVLET_BIN must name the built application");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const home = tempDir("scrivlet-profile-");
const registry = path.join(home, "projects.json");
const port = await freePort();
if (opts.project) createProject(registry, path.basename(opts.project), path.resolve(opts.project));
const app = spawn(binary, [], {
  env: { ...process.env, XDG_DATA_HOME: home, SCRIVLET_PROJECTS_CONFIG: registry, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
  stdio: "ignore",
});

/** The inspector's page target: its socket path, read off the target list. */
async function pageSocket() {
  for (let i = 0; i < 200; i++) {
    try {
      const html = await (await fetch(`http://127.0.0.1:${port}/`)).text();
      const found = html.match(/ws=' \+ window\.location\.host \+ '([^']+WebPage)'/);
      if (found) return `ws://127.0.0.1:${port}${found[1]}`;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error("the app's inspector did not come up");
}

/** A connection to the page's target, through the page's own target multiplexer. */
async function connect(url) {
  const ws = new WebSocket(url);
  const listeners = [];
  const waiting = new Map();
  let target = null;
  let id = 0;
  const ready = new Promise((resolve, reject) => {
    ws.onerror = () => reject(new Error("inspector socket failed"));
    ws.onmessage = (e) => {
      const m = JSON.parse(e.data);
      if (m.method === "Target.targetCreated" && !target) {
        target = m.params.targetInfo.targetId;
        resolve();
      }
      if (m.method !== "Target.dispatchMessageFromTarget") return;
      const inner = JSON.parse(m.params.message);
      if (inner.id && waiting.has(inner.id)) {
        waiting.get(inner.id)(inner);
        waiting.delete(inner.id);
      } else for (const l of listeners) l(inner);
    };
  });
  await ready;
  return {
    send(method, params = {}) {
      const mid = ++id;
      ws.send(JSON.stringify({ id: mid, method: "Target.sendMessageToTarget", params: { targetId: target, message: JSON.stringify({ id: mid, method, params }) } }));
      return new Promise((resolve) => waiting.set(mid, resolve));
    },
    on(listener) {
      listeners.push(listener);
    },
    close: () => ws.close(),
  };
}

/** Maps "file.js:line:column" of the built UI to its source, when maps are at hand. */
function sourceMapper(dir) {
  if (!dir || !existsSync(dir)) return (f) => f;
  const ui = path.join(path.dirname(fileURLToPath(import.meta.url)), "../../ui");
  const { SourceMapConsumer } = createRequire(path.join(ui, "package.json"))("source-map-js");
  const consumers = new Map();
  const files = readdirSync(dir);
  return (frame) => {
    const m = frame.match(/^(.*?)-[\w-]{8}\.js:(\d+):(\d+)$/);
    if (!m) return frame;
    const file = files.find((f) => f.startsWith(`${m[1]}-`) && f.endsWith(".js.map"));
    if (!file) return frame;
    if (!consumers.has(file)) consumers.set(file, new SourceMapConsumer(JSON.parse(readFileSync(path.join(dir, file), "utf8"))));
    const o = consumers.get(file).originalPositionFor({ line: Number(m[2]), column: Number(m[3]) - 1 });
    if (!o.source) return frame;
    return `${o.name ?? "?"} ${o.source.replace(/.*node_modules\//, "").replace(/.*\/src\//, "src/")}:${o.line}`;
  };
}

try {
  const page = await connect(await pageSocket());
  if (opts.url) {
    await page.send("Page.navigate", { url: `scrivlet://localhost/${opts.url.replace(/^\//, "")}` });
    await sleep(3000);
  }
  const records = [];
  let samples = null;
  page.on((m) => {
    if (m.method === "Timeline.eventRecorded") records.push(m.params.record);
    if (m.method === "ScriptProfiler.trackingComplete") samples = m.params.samples;
  });
  // Without the domains enabled, the timeline's records carry no times.
  for (const domain of ["Inspector", "Page", "Runtime", "Timeline"]) await page.send(`${domain}.enable`);
  await page.send("ScriptProfiler.startTracking", { includeSamples: true });
  await page.send("Timeline.start");
  if (action === "reload") await page.send("Page.reload", { ignoreCache: true });
  else {
    const answer = await page.send("Runtime.evaluate", { expression: action });
    if (answer.result?.wasThrown) throw new Error(`the action threw: ${JSON.stringify(answer.result.result)}`);
  }
  await sleep(Number(opts.seconds) * 1000);
  await page.send("Timeline.stop");
  await page.send("ScriptProfiler.stopTracking");
  for (let i = 0; i < 50 && !samples; i++) await sleep(100);
  page.close();

  const all = [];
  const collect = (r) => {
    all.push(r);
    for (const c of r.children ?? []) collect(c);
  };
  for (const r of records) collect(r);
  const ms = (r) => ((r.endTime ?? r.startTime) - r.startTime) * 1000;
  const self = {};
  for (const r of all) {
    const children = (r.children ?? []).reduce((sum, c) => sum + ms(c), 0);
    self[r.type] = (self[r.type] ?? 0) + Math.max(0, ms(r) - children);
  }
  const origin = records[0]?.startTime ?? 0;
  console.log(`action: ${action}`);
  console.log("main thread, self time by record type (ms):");
  for (const [type, t] of Object.entries(self).sort((a, b) => b[1] - a[1])) if (t >= 0.5) console.log(`  ${t.toFixed(1).padStart(8)}  ${type}`);
  console.log("longest records (ms, at ms from the first):");
  const named = all.filter((r) => r.type !== "RenderingFrame" && r.type !== "EventDispatch");
  for (const r of named.sort((a, b) => ms(b) - ms(a)).slice(0, 15)) {
    const where = r.data?.scriptName ?? r.data?.url ?? "";
    console.log(`  ${ms(r).toFixed(1).padStart(8)} @${((r.startTime - origin) * 1000).toFixed(0).padStart(5)}  ${r.type} ${where.split("/").pop()}${r.data?.scriptLine ? `:${r.data.scriptLine}:${r.data.scriptColumn}` : ""}`);
  }
  const traces = samples?.stackTraces ?? [];
  const map = sourceMapper(opts.maps);
  const inclusive = {};
  for (const t of traces) {
    const keys = new Set((t.stackFrames ?? []).map((f) => (f.url ? map(`${f.url.split("/").pop()}:${f.line}:${f.column}`) : `${f.name || "(anonymous)"} (engine)`)));
    for (const k of keys) inclusive[k] = (inclusive[k] ?? 0) + 1;
  }
  console.log(`JavaScript samples: ${traces.length}; functions by inclusive samples:`);
  for (const [k, n] of Object.entries(inclusive).sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`  ${String(n).padStart(6)}  ${k}`);
} finally {
  app.kill("SIGTERM");
}
