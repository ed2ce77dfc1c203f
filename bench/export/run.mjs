#!/usr/bin/env node
// The standalone HTML export and printing, in the real app:
//  - Download HTML of a 1 MB document with 20 images of 1 MB each and 10
//    diagrams (7 Mermaid, 2 draw.io, 1 flow): from the press of the button
//    to the "Saved to" notice (rendering, drawing, embedding, the host's
//    write), in a freshly started app each run;
//  - a 1 MB document without diagrams or images: the same, and whether any
//    diagram library was loaded for it;
//  - the exported file's size against the sum of its parts (the source text,
//    the images as Base64, which is 4/3 of their bytes);
//  - Print / Save as PDF of a 100 KB document: from the press of the button
//    to the moment the host asks the preview window to print (its system
//    dialog under a person; tests see the request), which includes the
//    host's own 400 ms wait after the page has loaded.
// With EXPORT_PHASES_FIRST=1, each run first exports the large document by
// phase (the body, the file, the host's write) and prints the 100 KB
// document by phase, before anything else has loaded Mermaid or the draw.io
// viewer. Beside each wall time stands the CPU time the app's busiest
// threads spent on it (web process and host), the figure to trust on a
// shared machine. Prints every run and the median.
//
// usage: SCRIVLET_BIN=build/scrivlet xvfb-run -a node bench/export/run.mjs [RUNS]
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { deflateRawSync } from "node:zlib";

import { App, cleanup, createProject, tempDir } from "../../ui/e2e/driver.mjs";
import { descendants, threadMsBetween, threadTicks } from "../proc.mjs";

const RUNS = Number(process.argv[2] ?? 3);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fence = (lang, text) => "```" + lang + "\n" + text + "\n```\n\n";

const MERMAID = [
  (i) => `flowchart LR\n  A${i}[Read] --> B${i}{Changed?}\n  B${i} -->|yes| C${i}[Render]\n  B${i} -->|no| D${i}[Keep]`,
  (i) => `sequenceDiagram\n  participant Page\n  participant Host\n  Page->>Host: read ${i}\n  Host-->>Page: file ${i}`,
  (i) => `classDiagram\n  class Watcher${i} {\n    +start()\n  }\n  Watcher${i} --> Debouncer${i}`,
  (i) => `stateDiagram-v2\n  [*] --> Clean${i}\n  Clean${i} --> Dirty${i}: edit\n  Dirty${i} --> Clean${i}: save`,
];
const drawio = (i) =>
  deflateRawSync(
    Buffer.from(
      encodeURIComponent(
        `<mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/>` +
          `<mxCell id="2" value="Node ${i}" style="rounded=1;" vertex="1" parent="1"><mxGeometry x="20" y="20" width="120" height="48" as="geometry"/></mxCell>` +
          `</root></mxGraphModel>`,
      ),
    ),
  ).toString("base64");

/** Prose of about `bytes` bytes, with headings every few paragraphs. */
function prose(bytes, tag) {
  const para =
    "The watcher batches changes for a moment before it reports them, so that a program that writes a file in several steps is seen once. ";
  let text = "";
  for (let i = 0; text.length < bytes; i++) {
    if (i % 20 === 0) text += `\n## ${tag} section ${i / 20}\n\n`;
    text += para.repeat(4) + `(${i})\n\n`;
  }
  return text;
}

function heavyDocument() {
  let doc = "# Heavy export\n\n";
  const parts = 30;
  const chunk = prose(1_000_000 / parts, "Heavy");
  for (let i = 0; i < parts; i++) {
    doc += chunk;
    if (i < 20) doc += `![Picture ${i}](img/p${i}.png)\n\n`;
    if (i < 7) doc += fence("mermaid", MERMAID[i % MERMAID.length](i));
    else if (i < 9) doc += fence("drawio", drawio(i));
    else if (i === 9) doc += fence("flow", "Read --> Parse --> Render --> Write\nRender --> Parse");
  }
  return doc;
}

function setUp() {
  const home = tempDir("scrivlet-bench-export-");
  const project = path.join(home, "project");
  mkdirSync(path.join(project, "img"), { recursive: true });
  let imageBytes = 0;
  for (let i = 0; i < 20; i++) {
    // Noise does not compress: a 580 × 580 picture is about 1 MB as PNG.
    const png = execFileSync("convert", ["-size", "580x580", "xc:", "+noise", "Random", "-seed", String(i), "-depth", "8", "png:-"], {
      maxBuffer: 64 << 20,
    });
    writeFileSync(path.join(project, "img", `p${i}.png`), png);
    imageBytes += png.length;
  }
  const files = {
    "heavy.md": heavyDocument(),
    "about.md": "# About\n\n" + prose(1_000_000, "Plain"),
    "print.md": "# Print\n\n" + prose(100_000, "Print"),
  };
  for (const [rel, text] of Object.entries(files)) writeFileSync(path.join(project, rel), text);
  const registry = path.join(home, "projects.json");
  createProject(registry, "Bench", project);
  return { home, project, registry, files, imageBytes };
}

/**
 * Opens `rel` and waits until it is the document shown (its first heading
 * in the page) with both export buttons ready. A later run starts on the
 * document the run before left open, whose buttons are ready at once: a
 * press then could fall on them while the page changed documents, and the
 * export never came.
 */
async function openDocument(app, rel, text) {
  const heading = /^# (.*)$/m.exec(text)[1];
  await app.waitFor((r) => !!document.querySelector(`[data-file-path="${r}"]`), { args: [rel] });
  await app.click(`[data-file-path="${rel}"]`);
  await app.waitFor(
    (h) =>
      document.querySelector(".markdown-reading-document h1")?.textContent === h &&
      document.querySelectorAll(".markdown-export-button").length === 2 &&
      [...document.querySelectorAll(".markdown-export-button")].every((b) => !b.disabled),
    { args: [heading], timeout: 60000, message: `${rel} open` },
  );
}

/**
 * Presses Download HTML and waits for the notice; ms from the press, in the
 * page's clock (the notice is watched there, the result read afterwards).
 */
async function download(app, target) {
  await app.answerDialogs([target]);
  await app.exec(() => {
    const button = [...document.querySelectorAll(".markdown-export-button")].find((b) => b.textContent.includes("Download HTML"));
    window.__exportDone = null;
    const start = performance.now();
    const observer = new MutationObserver(() => {
      const notice = document.querySelector(".markdown-export-notice");
      const error = [...document.querySelectorAll(".markdown-error-line")].find((e) => e.textContent.startsWith("Export failed"));
      if (notice || error) {
        observer.disconnect();
        window.__exportDone = {
          ms: performance.now() - start,
          error: error?.textContent ?? null,
        };
      }
    });
    observer.observe(document.body, {
      childList: true,
      subtree: true,
      characterData: true,
    });
    button.click();
  });
  const done = await app.waitFor(() => window.__exportDone, {
    timeout: 300000,
    message: "the export",
  });
  if (done.error) throw new Error(done.error);
  return done.ms;
}

/**
 * Where the time of an export goes, run in the page through the export's own
 * module (the build's chunk, already loaded by the button): the body
 * (rendering, diagrams, images), the file around it, and the host's write of
 * it (the save dialog answered at once by the test hook). Each phase is one
 * script call, so that the CPU time of the app's threads is read around it:
 * on a shared machine that is the figure to trust, more than the wall time.
 */
async function phases(app, registry, rel, target) {
  const assets = path.join(path.dirname(process.env.SCRIVLET_BIN), "ui-dist", "assets");
  const chunk = `/assets/${readdirSync(assets).find((n) => /^export-[\w-]+\.js$/.test(n))}`;
  const projectId = JSON.parse(readFileSync(registry, "utf8")).projects[0].id;
  await app.answerDialogs([target]);
  const step = async (name, fn, ...args) => {
    const before = threadTicks(descendants(app.appPid()));
    const result = await app.execAsync(fn, ...args);
    const cpu = threadMsBetween(before, threadTicks(descendants(app.appPid()))).slice(0, 4);
    if (!result.ok) throw new Error(result.error);
    return `${name} ${result.value.toFixed(0)} ms (CPU ${cpu.map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(", ") || "none"})`;
  };
  const lines = [];
  lines.push(
    await step(
      "body",
      async (url, id, path) => {
        const m = await import(url);
        const file = await window.__scrivlet.invoke("read_markdown_file", {
          projectId: id,
          path,
        });
        const t0 = performance.now();
        const body = await m.renderExportBody({ content: file.content, filePath: path, activeProjectId: id }, "dark");
        window.__benchExport = { m, file, path, body };
        return performance.now() - t0;
      },
      chunk,
      projectId,
      rel,
    ),
  );
  lines.push(
    await step("file", async () => {
      const { m, file, path, body } = window.__benchExport;
      const t0 = performance.now();
      window.__benchExport.html = await m.composeExportDocument({ content: file.content, title: path, mode: "download" }, body);
      return performance.now() - t0;
    }),
  );
  lines.push(
    await step("host write", async () => {
      const { m, html } = window.__benchExport;
      const t0 = performance.now();
      await m.saveExportFile("x.html", html);
      delete window.__benchExport;
      return performance.now() - t0;
    }),
  );
  return lines.join("; ");
}

/** Print by phase: the file (body included), the host's command, the window to its print request. */
async function printPhases(app, rel) {
  const assets = path.join(path.dirname(process.env.SCRIVLET_BIN), "ui-dist", "assets");
  const chunk = `/assets/${readdirSync(assets).find((n) => /^export-[\w-]+\.js$/.test(n))}`;
  const before = (await app.execAsync(() => window.__scrivletTest.printed())).value.length;
  const t0 = threadTicks(descendants(app.appPid()));
  const built = await app.execAsync(
    async (url, path) => {
      const m = await import(url);
      const file = await window.__scrivlet.invoke("read_markdown_file", {
        projectId: null,
        path,
      });
      const s = performance.now();
      window.__benchPrint = await m.buildExportDocument({
        content: file.content,
        title: path,
        filePath: path,
        mode: "print",
        nativePrint: true,
      });
      return performance.now() - s;
    },
    chunk,
    rel,
  );
  if (!built.ok) throw new Error(built.error);
  const t1 = threadTicks(descendants(app.appPid()));
  const wall = Date.now();
  const sent = await app.execAsync(async () => {
    const s = performance.now();
    await window.__scrivlet.invoke("print_export_html", {
      title: "Print",
      html: window.__benchPrint,
    });
    delete window.__benchPrint;
    return performance.now() - s;
  });
  if (!sent.ok) throw new Error(sent.error);
  const t2 = threadTicks(descendants(app.appPid()));
  for (;;) {
    const printed = (await app.execAsync(() => window.__scrivletTest.printed())).value;
    if (printed.length > before) break;
    await sleep(5);
  }
  const shown = Date.now() - wall;
  const t3 = threadTicks(descendants(app.appPid()));
  const cpu = (a, b) =>
    threadMsBetween(a, b)
      .slice(0, 4)
      .map(([n, ms]) => `${n} ${ms.toFixed(0)}`)
      .join(", ") || "none";
  return (
    `file ${built.value.toFixed(0)} ms (CPU ${cpu(t0, t1)}); command ${sent.value.toFixed(0)} ms (CPU ${cpu(t1, t2)}); ` +
    `command to print request ${shown} ms (CPU ${cpu(t2, t3)}, over all processes ${cpu(t1, t3)})`
  );
}

/** The CPU time of the app's busiest threads since `ticks` were read. */
function cpuSince(app, ticks) {
  return (
    threadMsBetween(ticks, threadTicks(descendants(app.appPid())))
      .slice(0, 5)
      .map(([n, ms]) => `${n} ${ms.toFixed(0)} ms`)
      .join(", ") || "none measurable"
  );
}

const librariesLoaded = (app) =>
  app.exec(() => ({
    mermaid: performance.getEntriesByType("resource").some((e) => /mermaid/i.test(e.name)),
    drawio: !!document.querySelector("script[data-drawio-viewer]"),
  }));

async function main() {
  console.log(
    `# ${cpus().length} cores, load ${loadavg()
      .map((l) => l.toFixed(2))
      .join(" ")}`,
  );
  const env = setUp();
  const out = path.join(env.home, "out");
  mkdirSync(out);
  try {
    const heavy = [];
    const plain = [];
    const print = [];
    let plainLibraries = null;
    const cpuLines = [];
    for (let run = 0; run < RUNS; run++) {
      const app = await App.start({
        registry: env.registry,
        dataHome: env.home,
      });
      try {
        await app.request("POST", "/window/rect", { width: 1500, height: 950 });
        await app.request("POST", "/timeouts", { script: 600000 });
        if (process.env.EXPORT_PHASES_FIRST) {
          await openDocument(app, "heavy.md", env.files["heavy.md"]);
          console.log(`heavy export first, by phase: ${await phases(app, env.registry, "heavy.md", path.join(out, "heavy-phases.html"))}`);
          await openDocument(app, "print.md", env.files["print.md"]);
          console.log(`print first, by phase: ${await printPhases(app, "print.md")}`);
        }
        // The document without diagrams first (the app opens it on start):
        // nothing has loaded a library yet.
        await openDocument(app, "about.md", env.files["about.md"]);
        let ticks = threadTicks(descendants(app.appPid()));
        plain.push(await download(app, path.join(out, "plain.html")));
        cpuLines.push(`plain download CPU: ${cpuSince(app, ticks)}`);
        plainLibraries ??= await librariesLoaded(app);
        await openDocument(app, "heavy.md", env.files["heavy.md"]);
        ticks = threadTicks(descendants(app.appPid()));
        heavy.push(await download(app, path.join(out, "heavy.html")));
        cpuLines.push(`heavy download CPU: ${cpuSince(app, ticks)}`);
        if (run === 0) {
          console.log(`heavy export again, by phase: ${await phases(app, env.registry, "heavy.md", path.join(out, "heavy-phases.html"))}`);
        }

        await openDocument(app, "print.md", env.files["print.md"]);
        const before = (await app.execAsync(() => window.__scrivletTest.printed())).value.length;
        ticks = threadTicks(descendants(app.appPid()));
        const started = Date.now();
        await app.clickButton("Print / Save as PDF");
        for (;;) {
          const printed = (await app.execAsync(() => window.__scrivletTest.printed())).value;
          if (printed.length > before) break;
          await sleep(5);
        }
        print.push(Date.now() - started);
        cpuLines.push(`print CPU: ${cpuSince(app, ticks)}`);
      } finally {
        await app.stop();
      }
      for (const line of cpuLines.splice(0)) console.log(`  ${line}`);
      console.log(
        `run ${run + 1}: heavy download ${heavy.at(-1).toFixed(0)} ms, plain download ${plain.at(-1).toFixed(0)} ms, print ${print.at(-1)} ms`,
      );
    }
    const html = readFileSync(path.join(out, "heavy.html"), "utf8");
    const size = statSync(path.join(out, "heavy.html")).size;
    const source = Buffer.byteLength(env.files["heavy.md"]);
    const base64 = Math.ceil(env.imageBytes / 3) * 4;
    const svg = [...html.matchAll(/<svg[\s\S]*?<\/svg>/g)].reduce((n, m) => n + Buffer.byteLength(m[0]), 0);
    console.log(`heavy download (1 MB text, 20 × 1 MB images, 10 diagrams): median ${median(heavy).toFixed(0)} ms (goal 3000 ms)`);
    console.log(
      `plain download (1 MB text): median ${median(plain).toFixed(0)} ms; diagram libraries loaded: ${JSON.stringify(plainLibraries)}`,
    );
    console.log(
      `file size ${size} bytes = ${(size / (source + base64)).toFixed(3)} × (source ${source} + images as Base64 ${base64}); ` +
        `drawings ${svg} bytes, the rest (markup, styles, script with the source lines) ${size - base64 - svg} bytes`,
    );
    console.log(`print (100 KB) from the press to the print request: median ${median(print)} ms (goal 1000 ms)`);
  } finally {
    cleanup(env.home);
  }
}

await main();
