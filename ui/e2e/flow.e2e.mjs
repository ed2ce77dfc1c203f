// Flow diagrams in the real app: a flow block drawn as boxes and arrows on
// its canvas, the step player (Play lights the first box after 1.5 s and
// steps on, Previous, Next and the counter), a broken definition shown as its
// source, the flow enlarged in the lightbox with a player of its own, and the
// flow in all four themes.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, tempDir } from "./driver.mjs";

const SCREENS = path.join(tmpdir(), "scrivlet-screens");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const RELEASE = [
  "# How a change reaches the site",
  "Edit[Edit the docs] --> Review[Review the change] -->|approved| Merge[Merge]",
  "Review -->|changes asked| Edit",
  "Merge --> Publish[Publish the site]",
].join("\n");
const BROKEN = "# only a comment\n--> -->";

const fence = (lang, text) => "```" + lang + "\n" + text + "\n```\n";
const FILES = {
  "README.md": "# Readme\n",
  "flows.md": "# Flows\n\nHow a change goes out:\n\n" + fence("flow", RELEASE) + "\nA broken one:\n\n" + fence("flow", BROKEN) + "\nThe end.\n",
};

const FLOW = '.markdown-reading-document [data-md-diagram="flow"]';
const LABELS = ["Edit the docs", "Review the change", "Merge", "Publish the site"];
const NONE = [null, null, null, null];

/** What the first flow of the document shows: boxes, arrows and the player. */
function flowView(selector) {
  const block = document.querySelector(selector);
  const buttons = [...block.querySelectorAll(".flow-playbar button")];
  return {
    nodes: [...block.querySelectorAll(".flow-node")].map((n) => ({
      label: n.textContent,
      mark: n.classList.contains("flow-node--active") ? "active" : n.classList.contains("flow-node--done") ? "done" : null,
    })),
    live: [...block.querySelectorAll(".react-flow__edge.flow-edge--live")].map((e) => e.getAttribute("data-id")),
    counter: block.querySelector(".flow-playbar-counter").textContent,
    buttons: buttons.map((b) => `${b.getAttribute("aria-label")}${b.disabled ? " (disabled)" : ""}`),
  };
}

const marks = (view) => view.nodes.map((n) => n.mark);

describe("flow diagrams in documents", () => {
  let app;
  let home;

  const screenshot = async (name) => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await app.screenshot(path.join(SCREENS, `flow-${name}.png`));
  };
  const view = (selector = FLOW) => app.exec(flowView, selector);
  // The canvas takes the marks a commit after the counter: each state is waited for.
  const shows = (expected, selector = FLOW) => app.waitState(flowView, expected, selector);
  const at = (counter, nodeMarks, live, buttons) => ({
    nodes: LABELS.map((label, i) => ({ label, mark: nodeMarks[i] })),
    live,
    counter,
    buttons,
  });
  const STOPPED = ["Previous step", "Play", "Next step"];
  const button = (name, scope = FLOW) => `${scope} .flow-playbar button[aria-label="${name}"]`;

  before(async () => {
    home = tempDir();
    const project = path.join(home, "notes");
    mkdirSync(project, { recursive: true });
    for (const [rel, text] of Object.entries(FILES)) writeFileSync(path.join(project, rel), text);
    mkdirSync(SCREENS, { recursive: true });
    const registry = path.join(home, "projects.json");
    createProject(registry, "Notes", project);
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 1000 });
    await app.waitPath("/docs/README.md");
    await app.recordRefusals();
    await app.click('[data-file-path="flows.md"]');
    await app.waitPath("/docs/flows.md");
    await app.waitFor(
      () => [...document.querySelectorAll('.markdown-reading-document [data-md-diagram="flow"]')].map((f) => f.getAttribute("data-flow-state")).join() === "ready,error",
      { message: "the two flows drawn" },
    );
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("draws a flow as boxes and arrows, with its controls and no badge", async () => {
    const shown = await view();
    assert.deepEqual(
      shown.nodes.map((n) => n.label),
      ["Edit the docs", "Review the change", "Merge", "Publish the site"],
    );
    assert.deepEqual(marks(shown), [null, null, null, null]);
    assert.equal(shown.counter, "Step — / 4");
    assert.deepEqual(shown.buttons, ["Previous step (disabled)", "Play", "Next step"]);
    const canvas = await app.exec((s) => {
      const block = document.querySelector(s);
      const edges = [...block.querySelectorAll(".react-flow__edge")];
      const inView = (e) => {
        const r = e.getBoundingClientRect();
        const c = block.querySelector(".process-flow-canvas").getBoundingClientRect();
        return r.width > 0 && r.left >= c.left && r.right <= c.right && r.top >= c.top && r.bottom <= c.bottom;
      };
      return {
        edges: edges.map((e) => [e.getAttribute("data-id"), e.classList.contains("flow-edge--back"), !!e.querySelector("path.react-flow__edge-path")?.getAttribute("d")]),
        labels: [...block.querySelectorAll(".react-flow__edge-text")].map((t) => t.textContent).sort(),
        arrowheads: block.querySelectorAll("marker polyline.arrowclosed").length > 0,
        allBoxesInView: [...block.querySelectorAll(".flow-node")].every(inView),
        // Fitted in the middle: as much room left of the boxes as right of them.
        sides: (() => {
          const c = block.querySelector(".process-flow-canvas").getBoundingClientRect();
          const boxes = [...block.querySelectorAll(".flow-node")].map((n) => n.getBoundingClientRect());
          return [Math.min(...boxes.map((r) => r.left)) - c.left, c.right - Math.max(...boxes.map((r) => r.right)), c.width];
        })(),
        controls: [...block.querySelectorAll(".react-flow__controls button")].map((b) => b.getAttribute("aria-label")),
        attribution: !!block.querySelector(".react-flow__attribution"),
        expand: [...block.querySelectorAll('button[aria-label="Expand diagram"]')].map((b) => b.title),
        height: Math.round(block.querySelector(".process-flow-diagram").getBoundingClientRect().height),
        draggable: block.querySelector(".react-flow__node").classList.contains("draggable"),
      };
    }, FLOW);
    assert.deepEqual(canvas.edges, [
      ["e0-Edit-Review", false, true],
      ["e1-Review-Merge", false, true],
      ["e2-Review-Edit", true, true],
      ["e3-Merge-Publish", false, true],
    ]);
    assert.deepEqual(canvas.labels, ["approved", "changes asked"]);
    assert.ok(canvas.arrowheads, "closed arrowheads");
    assert.ok(canvas.allBoxesInView, "the view is fitted to the flow");
    // (Fitted to the boxes' estimated sizes: the two sides differ by a little;
    // the margin is a share of the view's width, which the outline beside the
    // document narrows.)
    const [left, right, width] = canvas.sides;
    assert.ok(Math.abs(left - right) <= 40 && left >= 0.04 * width, `centred: ${canvas.sides}`);
    assert.deepEqual(canvas.controls, ["Zoom In", "Zoom Out", "Fit View"]);
    assert.equal(canvas.attribution, false);
    assert.deepEqual(canvas.expand, ["Expand diagram"]);
    assert.equal(canvas.height, 520);
    assert.equal(canvas.draggable, false);
    // The canvas library and its styles come with the app.
    assert.deepEqual(await app.exec(() => window.__refused), []);
    const outside = await app.exec(() =>
      performance.getEntriesByType("resource").map((e) => e.name).filter((u) => !/^(scrivlet|project-asset|data|blob):/.test(u)),
    );
    assert.deepEqual(outside, []);
  });

  it("shows a definition without nodes as the error and its source", async () => {
    const broken = await app.exec(() => {
      const frame = document.querySelectorAll('.markdown-reading-document [data-md-diagram="flow"]')[1];
      return {
        state: frame.getAttribute("data-flow-state"),
        notice: frame.querySelector('[role="status"]')?.textContent,
        source: frame.querySelector("pre > code")?.textContent,
        canvas: !!frame.querySelector(".process-flow-diagram"),
      };
    });
    assert.deepEqual(broken, {
      state: "error",
      notice: "Flow diagram error: No nodes found in flow definition.",
      source: BROKEN + "\n",
      canvas: false,
    });
    assert.equal(
      await app.exec(() => [...document.querySelectorAll(".markdown-reading-document p")].at(-1)?.textContent),
      "The end.",
    );
  });

  it("plays: the first box lights up after 1.5 s, then the next", async () => {
    // When the first box lights up, as the page sees it.
    await app.exec((s) => {
      const block = document.querySelector(s);
      window.__lit = null;
      const observer = new MutationObserver(() => {
        if (block.querySelector(".flow-node--active")) {
          window.__lit = performance.now();
          observer.disconnect();
        }
      });
      observer.observe(block, { subtree: true, attributes: true, attributeFilter: ["class"] });
      block.querySelector('.flow-playbar button[aria-label="Play"]').addEventListener("click", () => (window.__played = performance.now()), { once: true });
    }, FLOW);
    await app.click(button("Play"));
    const started = await view();
    assert.deepEqual(marks(started), [null, null, null, null]);
    assert.equal(started.counter, "Step — / 4");
    assert.deepEqual(started.buttons, ["Previous step (disabled)", "Pause", "Next step"]);

    await app.waitFor(() => window.__lit !== null, { message: "the first box lit" });
    const waited = await app.exec(() => window.__lit - window.__played);
    assert.ok(waited >= 1450, `lit ${waited} ms after Play`);
    const first = await view();
    assert.equal(first.counter, "Step 1 / 4");
    assert.deepEqual(marks(first).slice(1), [null, null, null]);

    await shows(at("Step 2 / 4", ["done", "active", null, null], ["e0-Edit-Review"], ["Previous step", "Pause", "Next step"]));

    await app.click(button("Pause"));
    const paused = await view();
    assert.equal(paused.buttons[1], "Play");
    const kept = paused.counter;
    assert.match(kept, /^Step [23] \/ 4$/);
    // Two frames later: nothing moves on while paused.
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal((await view()).counter, kept);
  });

  it("steps with Next and Previous, and the counter follows", async () => {
    // From wherever the pause left it: back to none first.
    for (let i = 0; i < 4 && (await view()).counter !== "Step — / 4"; i++) await app.click(button("Previous step"));
    assert.equal((await view()).counter, "Step — / 4");

    await app.click(button("Next step"));
    await shows(at("Step 1 / 4", ["active", null, null, null], ["e2-Review-Edit"], STOPPED));
    await app.click(button("Next step"));
    await shows(at("Step 2 / 4", ["done", "active", null, null], ["e0-Edit-Review"], STOPPED));
    await app.click(button("Next step"));
    await shows(at("Step 3 / 4", ["done", "done", "active", null], ["e1-Review-Merge"], STOPPED));
    await app.click(button("Next step"));
    const last = at("Step 4 / 4", ["done", "done", "done", "active"], ["e3-Merge-Publish"], ["Previous step", "Play", "Next step (disabled)"]);
    await shows(last);
    // Next at the last step does nothing.
    await app.exec((s) => document.querySelector(s).click(), button("Next step"));
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual(await view(), last);

    await app.click(button("Previous step"));
    await shows(at("Step 3 / 4", ["done", "done", "active", null], ["e1-Review-Merge"], STOPPED));
    for (let i = 0; i < 2; i++) await app.click(button("Previous step"));
    await shows(at("Step 1 / 4", ["active", null, null, null], ["e2-Review-Edit"], STOPPED));
    // Previous at step 1 clears the marks.
    await app.click(button("Previous step"));
    await shows(at("Step — / 4", NONE, [], ["Previous step (disabled)", "Play", "Next step"]));
  });

  it("plays from the last step over again, and returns to none at the end", async () => {
    for (let i = 0; i < 4; i++) await app.click(button("Next step"));
    assert.equal((await view()).counter, "Step 4 / 4");
    await app.click(button("Play"));
    await shows(at("Step — / 4", NONE, [], ["Previous step (disabled)", "Pause", "Next step"]));
    await app.waitState((s) => document.querySelector(s).querySelector(".flow-playbar-counter").textContent, "Step 1 / 4", FLOW);
    // Through the last step and off the end.
    await app.waitFor(
      (s) => document.querySelector(s).querySelector(".flow-playbar-counter").textContent === "Step 4 / 4",
      { args: [FLOW], message: "the last step" },
    );
    await app.waitFor(
      (s) => {
        const block = document.querySelector(s);
        return block.querySelector(".flow-playbar-counter").textContent === "Step — / 4" && !!block.querySelector('.flow-playbar button[aria-label="Play"]');
      },
      { args: [FLOW], message: "the player back at none, stopped" },
    );
    await shows(at("Step — / 4", NONE, [], ["Previous step (disabled)", "Play", "Next step"]));
  });

  it("enlarges the flow in the lightbox, with a player of its own", async () => {
    await app.click(button("Next step"));
    await app.click(`${FLOW} button[aria-label="Expand diagram"]`);
    const OVERLAY = ".md-lightbox-overlay";
    await app.waitFor(() => document.querySelector(".md-lightbox-overlay .process-flow-diagram--fullscreen .flow-node"), { message: "the flow in the lightbox" });
    await app.waitFor(
      () => {
        const nodes = [...document.querySelectorAll(".md-lightbox-overlay .flow-node")];
        return nodes.length === 4 && nodes.every((n) => n.getBoundingClientRect().width > 0);
      },
      { message: "the enlarged flow's boxes measured" },
    );
    const big = await app.exec(() => {
      const overlay = document.querySelector(".md-lightbox-overlay");
      const block = overlay.querySelector(".process-flow-diagram");
      const r = block.getBoundingClientRect();
      return {
        label: overlay.getAttribute("aria-label"),
        size: [Math.round(r.width), Math.round(r.height)],
        window: [innerWidth, innerHeight],
        expand: !!overlay.querySelector('button[aria-label="Expand diagram"]'),
      };
    });
    assert.equal(big.label, "Flow diagram");
    assert.equal(big.expand, false);
    assert.ok(big.size[0] >= Math.min(1600, big.window[0]) - 120 && big.size[1] >= big.window[1] - 120, `fills the window: ${big.size} of ${big.window}`);
    const enlarged = await view(OVERLAY);
    assert.equal(enlarged.counter, "Step — / 4");
    await app.click(button("Next step", OVERLAY));
    await app.click(button("Next step", OVERLAY));
    assert.equal((await view(OVERLAY)).counter, "Step 2 / 4");
    assert.equal((await view()).counter, "Step 1 / 4");
    await screenshot("lightbox");
    await app.click(".md-lightbox-close");
    await app.waitFor(() => !document.querySelector(".md-lightbox-overlay"));
    await app.click(button("Previous step"));
  });

  it("takes each theme's colours, in all four themes", async () => {
    await app.click(button("Next step"));
    await app.click(button("Next step"));
    const seen = {};
    for (const theme of ["light", "vintage", "mediterranean", "dark"]) {
      await app.click(`[data-theme-value="${theme}"]`);
      await app.waitFor((t) => document.documentElement.getAttribute("data-theme") === t, { args: [theme] });
      seen[theme] = await app.exec((s) => {
        const block = document.querySelector(s);
        const style = (e, p) => getComputedStyle(e).getPropertyValue(p);
        const root = getComputedStyle(document.documentElement);
        const node = block.querySelector(".flow-node:not(.flow-node--active):not(.flow-node--done)");
        const active = block.querySelector(".flow-node--active");
        return {
          box: style(node, "background-color"),
          text: style(node, "color"),
          activeBorder: style(active, "border-top-color"),
          frame: style(block.querySelector(".process-flow-diagram"), "background-color"),
          // What the theme says, resolved by the engine the same way.
          surface: (() => {
            const probe = document.createElement("div");
            probe.style.background = root.getPropertyValue("--bg-surface");
            probe.style.color = root.getPropertyValue("--accent");
            document.body.append(probe);
            const out = [getComputedStyle(probe).backgroundColor, getComputedStyle(probe).color];
            probe.remove();
            return out;
          })(),
        };
      }, FLOW);
      assert.equal(seen[theme].box, seen[theme].surface[0], `${theme}: the box on the surface colour`);
      assert.equal(seen[theme].activeBorder, seen[theme].surface[1], `${theme}: the active box in the accent`);
      await app.exec((s) => document.querySelector(s).scrollIntoView({ block: "center" }), FLOW);
      // The pulse of the active box comes to rest before the picture.
      await app.waitFor((s) => document.querySelector(s).querySelector(".flow-node--active").getAnimations().length === 0, { args: [FLOW], timeout: 10000 });
      await screenshot(theme);
    }
    assert.equal(new Set(Object.values(seen).map((c) => c.box)).size, 4, "four themes, four box colours");
    assert.equal(new Set(Object.values(seen).map((c) => c.text)).size, 4, "four themes, four text colours");
  });
});
