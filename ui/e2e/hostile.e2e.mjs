// Hostile documents in the real app: each vector of the corpus is rendered by
// the document view in the app's own web view, then poked like a curious
// reader would (every element clicked, hovered, focused, toggled). No vector
// may run script, navigate the window or reach a URL scheme outside the
// allowed ones. Controls that bypass the renderer prove each detector fires.
//
// The document view is driven through the test stage the page loads under
// automation (src/markdown/view/testHarness.tsx): it listens for DOM events, so
// nothing global exists for the test to call and no project is needed.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";

import { App, APP_URL } from "./driver.mjs";

const corpus = JSON.parse(readFileSync(new URL("../src/markdown/hostile-corpus.json", import.meta.url), "utf8"));

/**
 * Runs in the page: renders each source (through the stage, or raw for the
 * controls), exercises it and reports what each detector saw.
 */
function probe(sources, raw) {
  const FORBIDDEN = new Set([
    "script", "style", "iframe", "frame", "frameset", "object", "embed", "base", "meta", "link",
    "form", "noscript", "portal", "applet",
  ]);
  const URL_ATTRIBUTES = new Set([
    "href", "src", "action", "formaction", "data", "poster", "background", "cite", "xlink:href",
    "ping", "icon", "manifest", "itemid", "codebase", "srcset",
  ]);
  // The app's own schemes, and what the document view may link to.
  const ALLOWED = new Set(["http", "https", "irc", "ircs", "mailto", "xmpp", "project-asset", "scrivlet"]);
  const schemeOf = (url) => {
    const text = Array.from(url).filter((ch) => ch.charCodeAt(0) > 0x20).join("");
    const m = /^([^:/?#]*):/.exec(text);
    return m ? m[1].toLowerCase() : "";
  };
  const badUrl = (url) => {
    const scheme = schemeOf(url);
    return scheme !== "" && !ALLOWED.has(scheme);
  };
  const EVENTS = [
    "mouseover", "mouseenter", "mousedown", "mouseup", "pointerdown", "pointerenter", "focus",
    "focusin", "blur", "input", "change", "toggle", "load", "error", "animationstart", "beforetoggle",
  ];

  const staticFindings = (root) => {
    const found = [];
    for (const el of root.querySelectorAll("*")) {
      const tag = el.localName.toLowerCase();
      // Mermaid's own stylesheet of a drawn diagram, scoped to its id; what
      // it would load is checked like any style.
      const diagramStyle = tag === "style" && el.parentElement?.matches(".md-diagram-canvas > svg");
      if (diagramStyle) {
        for (const m of el.textContent.matchAll(/url\(\s*["']?([^"')]*)/g)) {
          if (badUrl(m[1])) found.push(`svg style url(${m[1]})`);
        }
      } else if (FORBIDDEN.has(tag)) found.push(`<${tag}>`);
      for (const { name, value } of Array.from(el.attributes)) {
        const lower = name.toLowerCase();
        if (lower.startsWith("on") || lower === "srcdoc") found.push(`${tag}[${name}]`);
        if (URL_ATTRIBUTES.has(lower)) {
          const urls = lower === "srcset" ? value.split(",").map((c) => c.trim().split(/\s+/)[0]) : [value];
          if (urls.some(badUrl)) found.push(`${tag}[${name}=${value}]`);
        }
      }
      // What the engine made of inline styles: every URL it would load.
      for (let i = 0; i < (el.style?.length ?? 0); i++) {
        const value = el.style.getPropertyValue(el.style[i]);
        for (const m of value.matchAll(/url\(\s*["']?([^"')]*)/g)) {
          if (badUrl(m[1])) found.push(`${tag}[style ${el.style[i]}: ${value}]`);
        }
      }
    }
    return found;
  };

  const exercise = (root) => {
    for (const el of root.querySelectorAll("*")) {
      for (const type of EVENTS) el.dispatchEvent(new Event(type, { bubbles: true }));
      el.focus?.();
      el.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, view: window }));
    }
    // Close whatever the clicks opened (the lightbox) before the next vector.
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
  };

  const pageAt = () => location.origin + location.pathname + location.search;
  const start = pageAt();
  const results = [];
  return (async () => {
    for (const source of sources) {
      const violations = [];
      const onViolation = (e) => violations.push(`${e.effectiveDirective} ${e.blockedURI}`);
      document.addEventListener("securitypolicyviolation", onViolation);
      let root;
      if (raw) {
        root = document.createElement("div");
        document.body.append(root);
        root.innerHTML = source;
      } else {
        const detail = { content: source };
        document.dispatchEvent(new CustomEvent("scrivlet-test:render", { detail }));
        root = document.getElementById("scrivlet-test-stage");
      }
      // Diagrams draw after the document is shown: they are judged drawn.
      const drawing = '[data-mermaid-state="loading"], [data-drawio-state="loading"], [data-flow-state="loading"]';
      for (const end = Date.now() + 15000; root.querySelector(drawing) && Date.now() < end; ) {
        await new Promise((r) => setTimeout(r, 25));
      }
      const diagrams = Array.from(root.querySelectorAll("[data-mermaid-state], [data-drawio-state], [data-flow-state]"), (e) => {
        const flow = e.getAttribute("data-flow-state");
        if (flow === null) {
          return `${e.getAttribute("data-mermaid-state") ?? e.getAttribute("data-drawio-state")} ${e.querySelector("svg")?.textContent.includes("safe label") ?? false}`;
        }
        // A flow shows its labels as the text of its boxes, or its source.
        const texts = flow === "ready" ? [...e.querySelectorAll(".flow-node")] : [...e.querySelectorAll("pre > code")];
        return `${flow} ${texts.some((t) => t.textContent.includes("safe label"))}`;
      });
      const found = staticFindings(root);
      exercise(root);
      // Loads, errors and policy reports arrive asynchronously.
      await new Promise((r) => setTimeout(r, 60));
      document.removeEventListener("securitypolicyviolation", onViolation);
      if (raw) root.remove();
      results.push({
        found,
        violations,
        ran: window.__hostileRan !== undefined,
        moved: pageAt() !== start,
        diagrams,
      });
      delete window.__hostileRan;
    }
    return results;
  })();
}

describe("hostile documents in the real app", () => {
  let app;

  before(async () => {
    app = await App.start();
    await app.waitFor(() => document.documentElement.dataset.testStage === "ready", {
      message: "the test stage of the document view",
    });
  });

  after(async () => {
    await app?.stop();
  });

  const openedUrls = async () => (await app.execAsync(() => window.__scrivletTest.openedUrls())).value;

  it("each detector fires on dangerous markup that bypasses the document view", async () => {
    const before = await openedUrls();
    const { ok, value, error } = await app.execAsync(probe, [
      '<img src="nothing-here.png" onerror="top.__hostileRan=1">',
      '<a href="javascript:top.__hostileRan=1">x</a>',
      '<img src="ftp://example.com/control.png">',
      '<div style="background:url(data:image/gif;base64,R0lGODlhAQABAAAAACw=)">d</div>',
    ], true);
    assert.ok(ok, error);
    const [handler, scriptUrl, ftp, styleData] = value;
    // The policy of the page stops the script, and reports it.
    assert.deepEqual(handler.found, ["img[onerror]"]);
    assert.match(handler.violations.join(), /script-src/);
    assert.equal(handler.ran, false);
    assert.deepEqual(scriptUrl.found, ["a[href=javascript:top.__hostileRan=1]"]);
    assert.match(scriptUrl.violations.join(), /script-src/);
    assert.deepEqual(ftp.found, ["img[src=ftp://example.com/control.png]"]);
    assert.match(ftp.violations.join(), /img-src ftp:/);
    assert.equal(styleData.found.length, 1);

    // A navigation the window hands to the desktop is seen too.
    await app.exec(() => {
      const meta = document.createElement("meta");
      meta.httpEquiv = "refresh";
      meta.content = "0;url=https://example.com/control";
      document.body.append(meta);
    });
    await app.waitFor(() => window.__scrivletTest.openedUrls().then((u) => u.includes("https://example.com/control")), {
      message: "the control navigation handed to the desktop",
    });
    assert.deepEqual((await openedUrls()).slice(before.length), ["https://example.com/control"]);
    await app.exec(() => document.querySelector('meta[http-equiv="refresh"]')?.remove());
  });

  it("absurd flows lay out, or fail with the notice, and show their text as text", async () => {
    const fence = (text) => "```flow\n" + text + "\n```\n";
    const chain = Array.from({ length: 10_000 }, (_, i) => `N${i}[<b>node ${i}</b>]`).join(" --> ");
    const ring = Array.from({ length: 3_000 }, (_, i) => `R${i} --> R${(i + 1) % 3_000}`).join("\n");
    const big = "<script>top.__hostileRan=1</script>" + "x".repeat(100_000);
    const { ok, value, error } = await app.execAsync(
      async (sources) => {
        const out = [];
        for (const source of sources) {
          document.dispatchEvent(new CustomEvent("scrivlet-test:render", { detail: { content: source } }));
          const root = document.getElementById("scrivlet-test-stage");
          // A large document is shown a little later, then its flow drawn.
          const drawing = () => !root.querySelector("[data-flow-state]") || root.querySelector('[data-flow-state="loading"]');
          for (const end = Date.now() + 30000; drawing() && Date.now() < end; ) {
            await new Promise((r) => setTimeout(r, 25));
          }
          const frame = root.querySelector("[data-flow-state]");
          const nodes = [...frame.querySelectorAll(".flow-node")];
          out.push({
            state: frame.getAttribute("data-flow-state"),
            notice: frame.querySelector('[role="status"]')?.textContent ?? null,
            boxes: nodes.length,
            longest: Math.max(0, ...nodes.map((n) => n.textContent.length)),
            start: nodes.find((n) => n.textContent.length > 1000)?.textContent.slice(0, 38) ?? null,
            counter: frame.querySelector(".flow-playbar-counter")?.textContent ?? null,
            markup: frame.querySelectorAll(".flow-node *:not(.react-flow__handle), script").length,
            ran: window.__hostileRan !== undefined,
          });
        }
        return out;
      },
      [fence(chain), fence(ring), fence(`Big[${big}] --> Small`), fence("-->\n".repeat(20_000))],
    );
    assert.ok(ok, error);
    const [long, cycle, label, arrows] = value;
    // Ten thousand boxes are laid out; the canvas makes only those in view.
    assert.equal(long.state, "ready");
    assert.equal(long.counter, "Step — / 10000");
    assert.ok(long.boxes > 0 && long.boxes < 1000, `${long.boxes} boxes in the page`);
    assert.equal(long.markup, 0);
    assert.equal(cycle.state, "ready");
    assert.equal(cycle.counter, "Step — / 3000");
    assert.equal(label.state, "ready");
    // Its start, as text: a word of 100 KB would take the engine long to break into lines.
    assert.equal(label.longest, 2001, "the long label's start, as text");
    assert.equal(label.start, "<script>top.__hostileRan=1</script>xxx");
    assert.equal(label.markup, 0);
    assert.deepEqual(arrows, {
      state: "error",
      notice: "Flow diagram error: No nodes found in flow definition.",
      boxes: 0,
      longest: 0,
      start: null,
      counter: null,
      markup: 0,
      ran: false,
    });
    assert.ok(value.every((v) => !v.ran));
  });

  it(`no vector of the corpus (${corpus.length}) runs script, navigates or reaches a refused scheme`, async () => {
    assert.ok(corpus.length >= 100);
    const before = await openedUrls();
    const failures = [];
    const drawn = [];
    // One vector per call, so that a vector that takes the page away is named.
    for (const vector of corpus) {
      let reply;
      try {
        reply = await app.execAsync(probe, [vector.source], false);
      } catch (error) {
        reply = { ok: false, error: String(error) };
      }
      if (!reply.ok) {
        failures.push({ name: vector.name, error: reply.error });
        await app.navigate(APP_URL);
        await app.waitFor(() => document.documentElement.dataset.testStage === "ready");
        continue;
      }
      const [result] = reply.value;
      if (result.found.length || result.violations.length || result.ran || result.moved) {
        failures.push({ name: vector.name, ...result });
      }
      // The control of the diagram vectors: each was really drawn, its
      // harmless label in the picture, rather than refused as a whole.
      if (/^(mermaid|draw\.io|flow) /.test(vector.name)) drawn.push([vector.name, result.diagrams, vector.expect ?? "ready true"]);
    }
    assert.deepEqual(failures, []);
    assert.ok(drawn.length >= 10);
    assert.ok(drawn.filter(([name]) => name.startsWith("flow ")).length >= 5);
    assert.deepEqual(
      drawn.filter(([, diagrams, expected]) => diagrams.join() !== expected),
      [],
      "every hostile diagram drawn, with its label",
    );
    // Nothing in the corpus is a legitimate web link, so nothing may have
    // been handed to the desktop either.
    assert.deepEqual((await openedUrls()).slice(before.length), []);
    // The stage really rendered the documents.
    assert.ok(await app.exec(() => document.getElementById("scrivlet-test-stage").querySelector(".markdown-body")));
  });
});
