#!/usr/bin/env node
// Diagrams in the app's own web view, through the document view's test stage:
//  - a document with one Mermaid flowchart, from the new content to the drawn
//    diagram, in a freshly started app (Mermaid's first load included), then
//    again with Mermaid loaded;
//  - a document with 20 diagrams of mixed kinds: the time until all are drawn
//    and the longest the page was held meanwhile (the largest gap between two
//    turns of its event loop, which is what a key typed meanwhile waits);
//  - a theme switch on that document, until its Mermaid diagrams are drawn
//    again, with the longest hold as well.
// "Drawn" counts the diagrams within a screen of the visible part of the page,
// the ones the page draws before the reader scrolls to the others.
// Prints every run and the median.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node bench/render/diagrams.mjs [RUNS]
import { cpus, loadavg } from "node:os";
import { deflateRawSync } from "node:zlib";

import { App } from "../../ui/e2e/driver.mjs";

const RUNS = Number(process.argv[2] ?? 5);

const fence = (lang, text) => "```" + lang + "\n" + text + "\n```\n\n";
const FLOWCHART = (i) =>
  `flowchart LR\n  A${i}[Read the file] --> B${i}{Changed?}\n  B${i} -->|yes| C${i}[Render]\n  B${i} -->|no| D${i}[Keep]\n  C${i} --> E${i}[(Cache)]`;
const KINDS = [
  FLOWCHART,
  (i) => `sequenceDiagram\n  participant Page\n  participant Host\n  Page->>Host: read ${i}\n  Host-->>Page: file ${i}\n  Note over Page,Host: once per document`,
  (i) => `classDiagram\n  class Watcher${i} {\n    +start()\n    +stop()\n  }\n  class Debouncer${i}\n  Watcher${i} --> Debouncer${i}`,
  (i) => `stateDiagram-v2\n  [*] --> Clean${i}\n  Clean${i} --> Dirty${i}: edit\n  Dirty${i} --> Clean${i}: save\n  Dirty${i} --> [*]`,
  (i) => `erDiagram\n  PROJECT${i} ||--o{ DOCUMENT${i} : holds\n  DOCUMENT${i} ||--o{ LINK${i} : has`,
  (i) => `pie title Share ${i}\n  "Docs" : 40\n  "Code" : 45\n  "Other" : 15`,
  (i) => `gantt\n  title Plan ${i}\n  dateFormat YYYY-MM-DD\n  section Build\n  Host :a${i}, 2026-01-01, 10d\n  UI   :after a${i}, 12d`,
];
const model = (i) =>
  `<mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/>` +
  `<mxCell id="2" value="Watcher ${i}" style="rounded=1;" vertex="1" parent="1"><mxGeometry x="20" y="20" width="120" height="48" as="geometry"/></mxCell>` +
  `<mxCell id="3" value="Debouncer ${i}" style="rounded=1;" vertex="1" parent="1"><mxGeometry x="220" y="20" width="120" height="48" as="geometry"/></mxCell>` +
  `<mxCell id="4" edge="1" parent="1" source="2" target="3"><mxGeometry relative="1" as="geometry"/></mxCell></root></mxGraphModel>`;

/** 20 diagrams: 17 Mermaid of seven kinds, 3 draw.io (two mxfiles, one compressed), with text between. */
function mixedDocument() {
  let doc = "# Twenty diagrams\n\n";
  for (let i = 0; i < 20; i++) {
    doc += `## Diagram ${i}\n\nSome words about diagram ${i} and what it shows.\n\n`;
    if (i % 7 === 6 || i === 19) {
      const xml =
        i === 13
          ? deflateRawSync(Buffer.from(encodeURIComponent(model(i)))).toString("base64")
          : `<mxfile><diagram>${model(i)}</diagram></mxfile>`;
      doc += fence("drawio", xml);
    } else doc += fence("mermaid", KINDS[i % KINDS.length](i));
  }
  return doc;
}

/**
 * In the page: runs `start`, then measures until no diagram frame of the
 * stage is loading: the time, and the largest gap between two turns of the
 * event loop (a MessageChannel ping-pong, which yields to input and paint).
 */
function measure(action, content, theme) {
  const stage = () => document.getElementById("scrivlet-test-stage");
  // The page draws the diagrams near what it shows (within a screen of it):
  // those are the ones waited for.
  const near = (e) => {
    const r = e.getBoundingClientRect();
    return r.bottom > -innerHeight && r.top < 2 * innerHeight;
  };
  const loading = () =>
    [...(stage()?.querySelectorAll('[data-mermaid-state="loading"], [data-drawio-state="loading"]') ?? [])].some(near);
  return new Promise((resolve, reject) => {
    let last = performance.now();
    let longest = 0;
    let done = false;
    const channel = new MessageChannel();
    const start = performance.now();
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (!loading()) {
        done = true;
        const frames = [...stage().querySelectorAll("[data-mermaid-state], [data-drawio-state]")].filter(near);
        const states = [...frames].map((f) => f.getAttribute("data-mermaid-state") ?? f.getAttribute("data-drawio-state"));
        resolve({ ms: now - start, longestMs: longest, states, drawn: states.length });
        return;
      }
      if (now - start > 60000) return reject(new Error("diagrams still loading after a minute"));
      channel.port2.postMessage(0);
    };
    if (action === "render") {
      document.dispatchEvent(new CustomEvent("scrivlet-test:render", { detail: { content } }));
      stage()?.scrollIntoView({ block: "start" });
    } else {
      document.documentElement.setAttribute("data-theme", theme);
    }
    // The new frames (or the theme's re-render) are there after this turn.
    if (!done) channel.port2.postMessage(0);
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fmt = (values) => `median ${median(values).toFixed(0)} ms (runs: ${values.map((v) => v.toFixed(0)).join(", ")})`;

async function run(app, ...args) {
  const { ok, value, error } = await app.execAsync(measure, ...args);
  if (!ok) throw new Error(`in the page: ${error}`);
  if (value.states.some((s) => s !== "ready")) throw new Error(`not all drawn: ${value.states.join()}`);
  return value;
}

async function startApp() {
  const app = await App.start();
  await app.waitFor(() => document.documentElement.dataset.testStage === "ready");
  await app.request("POST", "/timeouts", { script: 120000 });
  return app;
}

const settle = () => new Promise((r) => setTimeout(r, 1500));

console.log(`load average at start: ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`);
const one = "# One diagram\n\nA flowchart:\n\n" + fence("mermaid", FLOWCHART(0));
const mixed = mixedDocument();

const first = [];
const warm = [];
const firstHold = [];
for (let i = 0; i < RUNS; i++) {
  const app = await startApp();
  try {
    await settle();
    const cold = await run(app, "render", one);
    first.push(cold.ms);
    firstHold.push(cold.longestMs);
    await settle();
    warm.push((await run(app, "render", "# Again\n\n" + fence("mermaid", FLOWCHART(1)))).ms);
  } finally {
    await app.stop();
  }
}
console.log(`one flowchart, fresh app (Mermaid's first load included): ${fmt(first)}; longest hold ${fmt(firstHold)}`);
console.log(`one flowchart, Mermaid loaded: ${fmt(warm)}`);

const app = await startApp();
try {
  // Warm-up: Mermaid, its diagram modules and the viewer loaded once.
  await run(app, "render", mixed);
  const all = [];
  let drawn = 0;
  const hold = [];
  const themed = [];
  const themedHold = [];
  const themes = ["light", "vintage", "mediterranean", "dark"];
  for (let i = 0; i < RUNS; i++) {
    await settle();
    const r = await run(app, "render", mixed);
    all.push(r.ms);
    drawn = r.drawn;
    hold.push(r.longestMs);
    await settle();
    const t = await run(app, "theme", null, themes[i % themes.length]);
    themed.push(t.ms);
    themedHold.push(t.longestMs);
  }
  console.log(`20 mixed diagrams (17 Mermaid, 3 draw.io), the ${drawn} near the visible part drawn: ${fmt(all)}`);
  console.log(`  longest hold of the page meanwhile: ${fmt(hold)}`);
  console.log(`theme switch, the ${drawn} near diagrams drawn again: ${fmt(themed)}`);
  console.log(`  longest hold of the page meanwhile: ${fmt(themedHold)}`);
} finally {
  await app.stop();
}
