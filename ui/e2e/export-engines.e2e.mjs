// Exported files are documents someone else opens, in whatever browser they
// have and perhaps offline. The app writes them here (the fixture document,
// and one file per vector of the hostile corpus); then the app's engine
// (WebKitGTK, through its MiniBrowser) and Chromium, both without a network,
// open them: everything shows and works, no request leaves the file, and no
// vector runs script. Controls prove that the detector sees a script that
// runs, and that a script the file did not write is refused.
//
// The suite runs itself in a network namespace of its own when it may (root,
// or user namespaces), where only the loopback device exists.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, freePort, tempDir } from "./driver.mjs";
import { writeProject } from "./exportFixtures.mjs";

const ISOLATED = "SCRIVLET_EXPORT_OFFLINE";
if (!process.env[ISOLATED]) {
  // Once more, inside a network namespace with the loopback device up.
  const self = fileURLToPath(import.meta.url);
  const script = `ip link set lo up && exec "${process.execPath}" --test --test-concurrency=1 "${self}"`;
  const attempts = process.getuid?.() === 0 ? [["--net"]] : [["--net", "--map-root-user"]];
  let ran = false;
  for (const flags of attempts) {
    const probe = spawnSync("unshare", [...flags, "true"]);
    if (probe.status !== 0) continue;
    // Without the outer runner's context: a test file started inside one
    // would be skipped by the inner runner, and the suite would pass having
    // run nothing.
    const { NODE_TEST_CONTEXT: _outer, ...env } = process.env;
    const child = spawnSync("unshare", [...flags, "sh", "-c", script], {
      stdio: "inherit",
      env: { ...env, [ISOLATED]: "namespace" },
    });
    ran = true;
    process.exit(child.status ?? 1);
  }
  if (!ran) {
    console.log("# no network namespace available: the engines run with the machine's network");
    process.env[ISOLATED] = "none";
  }
}

if (process.env[ISOLATED] === "namespace") {
  const devices = readFileSync("/proc/net/dev", "utf8").split("\n").slice(2).filter(Boolean);
  console.log(`# network devices here: ${devices.map((d) => d.split(":")[0].trim()).join(", ")}`);
}

const corpus = JSON.parse(readFileSync(new URL("../src/markdown/hostile-corpus.json", import.meta.url), "utf8"));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));


const ENGINES = {
  webkit: {
    driver: "WebKitWebDriver",
    capabilities: {
      "webkitgtk:browserOptions": {
        binary: "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser",
        args: ["--automation"],
      },
    },
  },
  chromium: {
    driver: "chromedriver",
    capabilities: {
      browserName: "chrome",
      "goog:chromeOptions": {
        binary: "/usr/bin/chromium",
        args: ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run"],
      },
    },
  },
};

const REFUSALS = `window.__refused = [];
  document.addEventListener("securitypolicyviolation", (e) => window.__refused.push(e.blockedURI));`;

/**
 * In the page: the loads it made, less those its policy refused (a refusal
 * names the URL, or only its scheme for some).
 */
function requestsMade() {
  const refused = window.__refused ?? [];
  return performance
    .getEntriesByType("resource")
    .map((e) => e.name)
    // An SVG filter image whose link the sanitiser removed is listed without
    // a URL: there is nothing to fetch.
    .filter((name) => name !== "")
    .filter((name) => !refused.some((r) => r && (name === r || name.startsWith(`${r}:`) || name.startsWith(r))));
}

/** One browser, driven over WebDriver. */
class Browser {
  static async start(name) {
    const { driver, capabilities } = ENGINES[name];
    const port = await freePort();
    const child = spawn(driver, [`--port=${port}`], { stdio: ["ignore", "ignore", "pipe"] });
    let log = "";
    child.stderr.on("data", (d) => (log += d));
    const browser = new Browser(port, child);
    for (let i = 0; ; i++) {
      try {
        await fetch(`http://127.0.0.1:${port}/status`);
        break;
      } catch {
        if (i > 200) throw new Error(`${driver} did not start: ${log}`);
        await sleep(50);
      }
    }
    const session = await browser.request("POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    browser.sessionId = session.sessionId;
    if (name === "chromium") {
      // Chromium lists the loads a policy refused among the page's resources
      // too; the refusals, seen from the document's start, tell them apart.
      await browser.request("POST", "/goog/cdp/execute", {
        cmd: "Page.addScriptToEvaluateOnNewDocument",
        params: { source: REFUSALS },
      });
    }
    return browser;
  }

  constructor(port, child) {
    this.port = port;
    this.child = child;
  }

  async request(method, url, body) {
    const prefix = this.sessionId && !url.startsWith("/session") ? `/session/${this.sessionId}` : "";
    const res = await fetch(`http://127.0.0.1:${this.port}${prefix}${url}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${url}: ${json.value?.error}: ${json.value?.message}`);
    return json.value;
  }

  /** Opens a file and waits until it has loaded, images and all. */
  async open(file) {
    await this.request("POST", "/url", { url: pathToFileURL(file).href });
    await this.run(() => new Promise((resolve) => (document.readyState === "complete" ? resolve() : addEventListener("load", resolve))));
  }

  /** Runs `fn` in the page and answers its (awaited) result. */
  async run(fn, ...args) {
    const answer = await this.request("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve((${fn.toString()}).apply(null, Array.from(arguments).slice(0, -1)))
          .then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: \`\${e}\n\${e && e.stack}\` }));`,
      args,
    });
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  }

  async stop() {
    try {
      await this.request("DELETE", `/session/${this.sessionId}`);
    } catch {
      // The browser may be gone already.
    }
    this.child.kill();
    await new Promise((r) => (this.child.exitCode !== null ? r() : this.child.once("exit", r)));
  }
}

/** In the exported page: uses every feature as a reader would and reports what it saw. */
async function useExport() {
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const $ = (s) => document.querySelector(s);
  const report = {};
  report.policy = !!$('meta[http-equiv="Content-Security-Policy"]');
  const images = [...document.querySelectorAll(".markdown-body img")];
  report.images = images.map((i) => i.complete && i.naturalWidth > 0);
  report.diagrams = [...document.querySelectorAll(".md-diagram-canvas > svg, [data-flow-static-svg] > svg")].map(
    (svg) => Math.round(svg.getBoundingClientRect().width) > 0,
  );
  // The outline.
  const link = [...document.querySelectorAll("[data-heading-link]")].find((l) => l.textContent === "Fields");
  const scrolled = new Promise((resolve) => addEventListener("scroll", resolve, { once: true }));
  link.click();
  // Scrolling on, the tracking takes over again: at the end of a short page
  // the last heading that reached the top stays the active one.
  report.outline = { active: link.classList.contains("is-active"), hash: location.hash };
  await scrolled;
  report.outline.moved = scrollY > 0;
  // Find.
  const input = $("[data-export-search-input]");
  input.value = "alpha";
  input.dispatchEvent(new Event("input", { bubbles: true }));
  const marks = document.querySelectorAll("mark[data-export-search-match]");
  report.find = {
    marks: marks.length,
    highlighted: getComputedStyle(marks[0]).backgroundColor,
    status: $("[data-export-search-status]").textContent,
  };
  // The zoom view.
  $(".markdown-body .md-zoomable img").closest(".md-zoomable").click();
  await frame();
  const overlay = $("[data-lightbox-overlay]");
  report.zoom = { shown: !overlay.hidden && overlay.getBoundingClientRect().width > 0, img: !!$("[data-lightbox-zoom-wrap] img") };
  $("[data-lightbox-zoom-in]").click();
  report.zoom.level = $("[data-lightbox-zoom-level]").textContent;
  document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  report.zoom.closed = overlay.hidden;
  // A flow plays: its first step after a press on Play.
  $("[data-flow-static-play]").click();
  await new Promise((resolve) => {
    const counter = $("[data-flow-static-counter]");
    new MutationObserver(() => counter.textContent.startsWith("Step 1") && resolve()).observe(counter, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  report.flow = {
    counter: $("[data-flow-static-counter]").textContent,
    active: [...document.querySelectorAll(".flow-svg-node--active")].map((n) => n.getAttribute("data-flow-node")),
    stroke: getComputedStyle(document.querySelector(".flow-svg-node--active rect")).stroke,
  };
  $("[data-flow-static-play]").click();
  // The saved state: the copy is caught on its way to the download.
  $("#tick").click();
  const saved = new Promise((resolve) => {
    const create = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      blob.text().then(resolve);
      return create.call(URL, blob);
    };
    HTMLAnchorElement.prototype.click = () => {};
  });
  $("[data-export-save-state]").click();
  report.saved = await saved;
  return report;
}

/** In a hostile export: pokes every element like a curious reader, then tells whether a script ran. */
async function pokeHostile() {
  const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  for (const el of document.querySelectorAll(".markdown-body *")) {
    for (const type of ["mouseover", "mouseenter", "mousedown", "mouseup", "focus", "focusin", "input", "change", "toggle", "animationstart"]) {
      el.dispatchEvent(new Event(type, { bubbles: true }));
    }
    // Links would leave the page, and a file field would open a dialog.
    if (el.localName !== "a" && !(el.localName === "input" && el.type === "file")) el.click?.();
    el.focus?.();
  }
  await frame();
  await new Promise((r) => setTimeout(r, 0));
  return {
    ran: window.__hostileRan === 1 || top.__hostileRan === 1,
  };
}

describe("exported files in real browsers, offline", () => {
  let home;
  let app;
  const files = { hostile: [] };

  before(async () => {
    home = tempDir("scrivlet-export-engines-");
    const out = path.join(home, "out");
    mkdirSync(out);
    const registry = path.join(home, "projects.json");
    createProject(registry, "Exports", writeProject(path.join(home, "project")));
    app = await App.start({ registry, dataHome: home });
    await app.waitFor(() => document.querySelector(".markdown-file-tree, .markdown-tree-row"));
    await app.click('[data-file-path="guide.md"]');
    await app.waitFor(() => [...document.querySelectorAll(".markdown-export-button")].length === 2 && [...document.querySelectorAll(".markdown-export-button")].every((b) => !b.disabled));
    files.guide = path.join(out, "guide.html");
    await app.answerDialogs([files.guide]);
    await app.clickButton("Download HTML");
    await app.waitFor(() => !!document.querySelector(".markdown-export-notice"), { timeout: 60000 });

    // Each hostile vector as a document of its own, through the same export
    // code the button loaded.
    // The chunk the button loaded, from the build the app holds (beside it).
    const assets = path.join(path.dirname(process.env.SCRIVLET_BIN), "ui-dist", "assets");
    const name = readdirSync(assets).find((n) => /^export-[\w-]+\.js$/.test(n));
    assert.ok(name, "the build has the export's chunk");
    const chunk = `/assets/${name}`;
    const built = await app.execAsync(
      async (url, vectors) => {
        const m = await import(url);
        const out = [];
        for (const v of vectors)
          out.push(await m.buildExportDocument({ content: v.source, title: v.name, filePath: "hostile.md", mode: "download" }));
        return out;
      },
      chunk,
      corpus,
    );
    assert.ok(built.ok, String(built.error));
    built.value.forEach((html, i) => {
      const file = path.join(out, `hostile-${String(i).padStart(3, "0")}.html`);
      writeFileSync(file, html);
      files.hostile.push({ file, name: corpus[i].name });
    });
    await app.stop();
    app = null;

    // The controls: a script added to the file is refused; without the
    // file's policy the same script runs.
    const guide = readFileSync(files.guide, "utf8");
    const foreign = "<script>window.__hostileRan = 1</script>";
    files.refused = path.join(out, "control-refused.html");
    writeFileSync(files.refused, guide.replace("</body>", `${foreign}</body>`));
    files.runs = path.join(out, "control-runs.html");
    writeFileSync(
      files.runs,
      guide.replace(/<meta http-equiv="Content-Security-Policy"[^>]*>/, "").replace("</body>", `${foreign}</body>`),
    );
  });

  after(async () => {
    await app?.stop();
    if (home) cleanup(home);
  });

  for (const engine of Object.keys(ENGINES)) {
    describe(engine, () => {
      let browser;
      before(async () => {
        browser = await Browser.start(engine);
      });
      after(async () => {
        await browser?.stop();
      });

      it("shows everything, and every feature works, with nothing fetched", async () => {
        await browser.open(files.guide);
        const report = await browser.run(useExport);
        report.requests = await browser.run(requestsMade);
        assert.equal(report.policy, true);
        assert.deepEqual(report.images, [true, true], "both images show");
        assert.deepEqual(report.diagrams, [true, true, true], "Mermaid, draw.io and the flow show");
        assert.deepEqual(report.outline, { active: true, hash: "#fields", moved: true });
        assert.equal(report.find.marks, 3);
        assert.equal(report.find.status, "1 of 3 matches");
        assert.notEqual(report.find.highlighted, "rgba(0, 0, 0, 0)");
        assert.deepEqual(report.zoom, { shown: true, img: true, level: "125%", closed: true });
        assert.equal(report.flow.counter, "Step 1 / 3");
        assert.deepEqual(report.flow.active, ["Start"]);
        assert.notEqual(report.flow.stroke, "none", "the active step is drawn in the accent");
        assert.deepEqual(report.requests, []);

        // The saved copy opens with the box ticked, and still works.
        const copy = files.guide.replace(/\.html$/, `-saved-${engine}.html`);
        writeFileSync(copy, report.saved);
        await browser.open(copy);
        assert.equal(await browser.run(() => document.querySelector("#tick").checked), true);
        const again = await browser.run(useExport);
        assert.equal(again.find.status, "1 of 3 matches", "the copy's script is allowed by its policy");
      });

      it("runs no script the file did not write (controls)", async () => {
        await browser.open(files.runs);
        assert.equal(await browser.run(() => window.__hostileRan === 1), true, "the detector sees a script that runs");
        await browser.open(files.refused);
        assert.equal(await browser.run(() => window.__hostileRan === 1), false, "the file's policy refuses it");
        assert.equal(
          await browser.run(() => document.querySelector("[data-export-search-status]").textContent),
          "Type to highlight matches in this file.",
          "the file's own script runs",
        );
      });

      it("runs no vector of the hostile corpus", async () => {
        const ran = [];
        const fetched = [];
        for (const { file, name } of files.hostile) {
          await browser.open(file);
          const result = await browser.run(pokeHostile);
          if (result.ran) ran.push(name);
          const requests = await browser.run(requestsMade);
          if (requests.length) fetched.push(`${name}: ${requests.join(", ")}`);
        }
        assert.deepEqual(ran, []);
        assert.deepEqual(fetched, []);
      });
    });
  }
});

