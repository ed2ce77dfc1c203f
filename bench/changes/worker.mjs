#!/usr/bin/env node
// The changes worker in the app's web view: the block diff (with word diffs)
// and the three-way merge of the same generated 1 MB document as
// diff.mjs, each timed in the page from the request posted to the answer
// received (the texts copied to the worker and the answer copied back
// included), through the worker the app builds.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a -s "-screen 0 1600x1000x24" \
//          node bench/changes/worker.mjs [RUNS, default 15]
import { readdirSync } from "node:fs";
import path from "node:path";

import { App, APP_URL } from "../../ui/e2e/driver.mjs";
import { median, versions } from "./document.mjs";

const RUNS = Number(process.argv[2] ?? 15);
const WARMUP = 5;
const dist = path.join(path.dirname(process.env.SCRIVLET_BIN ?? ""), "ui-dist/assets");

const workerFile = readdirSync(dist).find((f) => /^changes\.worker-.*\.js$/.test(f));
if (!workerFile) throw new Error(`no changes worker in ${dist}: build the app first`);

const { lines: baseLines, before, after, mine, theirs } = versions();

const app = await App.start();
try {
  const times = await app.execAsync(
    async (url, texts, runs, warmup) => {
      const worker = new Worker(url, { type: "module" });
      let id = 0;
      const ask = (message) =>
        new Promise((resolve, reject) => {
          const mine = ++id;
          const onMessage = ({ data }) => {
            if (data.id !== mine) return;
            worker.removeEventListener("message", onMessage);
            if (data.error) reject(new Error(data.error));
            else resolve(data);
          };
          worker.addEventListener("message", onMessage);
          worker.postMessage({ id: mine, ...message });
        });
      const result = {};
      for (const [name, message] of [
        ["blocks", { op: "blocks", before: texts.before, after: texts.after }],
        ["merge", { op: "merge", base: texts.before, mine: texts.mine, theirs: texts.theirs }],
      ]) {
        for (let i = 0; i < warmup; i++) await ask(message);
        const took = [];
        for (let i = 0; i < runs; i++) {
          const start = performance.now();
          await ask(message);
          took.push(performance.now() - start);
        }
        result[name] = took;
      }
      worker.terminate();
      return result;
    },
    `${APP_URL}assets/${workerFile}`,
    { before, after, mine, theirs },
    RUNS,
    WARMUP,
  );
  if (!times.ok) throw new Error(String(times.error));
  console.log(`${RUNS} runs after ${WARMUP} warm-up runs; document ${(before.length / 1024).toFixed(0)} KiB, ${baseLines.length} lines, 1 % changed`);
  for (const [name, took] of Object.entries(times.value)) {
    console.log(`${name === "blocks" ? "block diff with word diffs" : "three-way merge"} in the worker: median ${median(took).toFixed(2)} ms, best ${Math.min(...took).toFixed(2)} ms`);
  }
} finally {
  await app.stop();
}
