// The document graph end to end: a small linked project is laid out in the
// worker and drawn on the WebGL canvas. What is drawn is checked in the
// pixels of screenshots (discs of the theme's accent and orphan colours),
// then a node found in those pixels is clicked, previewed and closed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, APP_URL, cleanup, createProject, tempDir } from "./driver.mjs";

const SCREENS = path.join(tmpdir(), "scrivlet-screens");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Three documents in a chain of links, two without any.
const FILES = {
  "README.md": "# Handbook\n\nStart with [the guide](docs/guide.md).\n",
  "docs/guide.md": "# Guide\n\nThen [install](setup/install.md).\n",
  "docs/setup/install.md": "# Install\n\nBack to [the start](../../README.md).\n",
  "lone.md": "# Lone\n\nNo links here.\n",
  "notes/idle.md": "# Idle\n",
};
const LINKED = ["README.md", "docs/guide.md", "docs/setup/install.md"];

/** The RGB bytes of a rectangle of a PNG file. */
function cropRgb(file, { x, y, width, height }) {
  return execFileSync("convert", [
    file,
    "-crop",
    `${width}x${height}+${x}+${y}`,
    "+repage",
    "-depth",
    "8",
    "rgb:-",
  ], { maxBuffer: 256 << 20 });
}

/**
 * Solid discs of about `rgb` in an RGB image: connected areas of matching
 * pixels that are roughly round (square box, mostly filled), which keeps the
 * blended fringes of lines from counting as nodes.
 */
function discs(rgbBytes, width, height, rgb, tolerance = 24) {
  const match = new Uint8Array(width * height);
  for (let i = 0; i < width * height; i++) {
    const dr = rgbBytes[3 * i] - rgb[0];
    const dg = rgbBytes[3 * i + 1] - rgb[1];
    const db = rgbBytes[3 * i + 2] - rgb[2];
    match[i] = dr * dr + dg * dg + db * db <= tolerance * tolerance ? 1 : 0;
  }
  const found = [];
  const stack = [];
  for (let start = 0; start < match.length; start++) {
    if (match[start] !== 1) continue;
    match[start] = 2;
    stack.push(start);
    let count = 0, sx = 0, sy = 0;
    let minX = width, maxX = 0, minY = height, maxY = 0;
    while (stack.length) {
      const i = stack.pop();
      const x = i % width, y = (i - x) / width;
      count++; sx += x; sy += y;
      minX = Math.min(minX, x); maxX = Math.max(maxX, x);
      minY = Math.min(minY, y); maxY = Math.max(maxY, y);
      for (const j of [i - 1, i + 1, i - width, i + width]) {
        if (j < 0 || j >= match.length || match[j] !== 1) continue;
        if (Math.abs((j % width) - x) > 1) continue;
        match[j] = 2;
        stack.push(j);
      }
    }
    const w = maxX - minX + 1, h = maxY - minY + 1;
    if (count >= 20 && w / h > 0.7 && w / h < 1.4 && count / (w * h) > 0.6) {
      found.push({ x: sx / count, y: sy / count, size: count });
    }
  }
  return found;
}

const hex = (text) => {
  const m = /^#?([0-9a-f]{6})/i.exec(text.trim());
  return [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16));
};

describe("document graph", () => {
  let app;
  let home;
  let projectId;

  const settled = () =>
    app.waitFor(() => document.querySelector(".doc-graph-area")?.dataset.layout === "done", {
      message: "the layout to settle",
      timeout: 30000,
    });

  /** A screenshot of the settled graph, with the graph area's place and the theme's colours. */
  async function shoot(name) {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(200);
    const file = path.join(SCREENS, `graph-${name}.png`);
    await app.screenshot(file);
    const info = await app.exec(() => {
      const r = document.querySelector(".doc-graph-area").getBoundingClientRect();
      const css = getComputedStyle(document.documentElement);
      const dpr = window.devicePixelRatio || 1;
      const c = document.querySelector(".doc-graph-controls")?.getBoundingClientRect();
      return {
        // The controls float over the graph, and their legend has dots of the same colours.
        controls: c
          ? { x0: (c.left - r.left) * dpr, y0: (c.top - r.top) * dpr, x1: (c.right - r.left) * dpr, y1: (c.bottom - r.top) * dpr }
          : null,
        area: {
          x: Math.round(r.left * dpr),
          y: Math.round(r.top * dpr),
          width: Math.round(r.width * dpr),
          height: Math.round(r.height * dpr),
        },
        dpr,
        accent: css.getPropertyValue("--accent"),
        orphan: css.getPropertyValue("--status-not-started"),
        bg: css.getPropertyValue("--bg-base"),
      };
    });
    const rgb = cropRgb(file, info.area);
    const { width, height } = info.area;
    const k = info.controls;
    const inGraph = (d) => !k || d.x < k.x0 || d.x > k.x1 || d.y < k.y0 || d.y > k.y1;
    return {
      file,
      info,
      linked: discs(rgb, width, height, hex(info.accent)).filter(inGraph),
      orphans: discs(rgb, width, height, hex(info.orphan)).filter(inGraph),
      // The bottom-left corner holds neither controls nor nodes.
      corner: [...rgb.subarray(3 * (width * (height - 4) + 4), 3 * (width * (height - 4) + 4) + 3)],
    };
  }

  /** Presses and releases the primary button at a point of the graph area. */
  async function clickAt(shot, point) {
    const { area, dpr } = shot.info;
    const x = Math.round((area.x + point.x) / dpr);
    const y = Math.round((area.y + point.y) / dpr);
    await app.request("POST", "/actions", {
      actions: [
        {
          type: "pointer",
          id: "mouse",
          parameters: { pointerType: "mouse" },
          actions: [
            { type: "pointerMove", origin: "viewport", x, y, duration: 0 },
            { type: "pointerDown", button: 0 },
            { type: "pointerUp", button: 0 },
            { type: "pointerMove", origin: "viewport", x: 2, y: y, duration: 0 },
          ],
        },
      ],
    });
    await app.request("DELETE", "/actions");
  }

  before(async () => {
    home = tempDir();
    mkdirSync(SCREENS, { recursive: true });
    const projectDir = path.join(home, "handbook");
    for (const [rel, text] of Object.entries(FILES)) {
      mkdirSync(path.dirname(path.join(projectDir, rel)), { recursive: true });
      writeFileSync(path.join(projectDir, rel), text);
    }
    const registry = path.join(home, "projects.json");
    projectId = createProject(registry, "Handbook", projectDir).id;
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("lays out and draws every document, with the counts of the loaded graph", async () => {
    await app.navigate(APP_URL + "graph/docs");
    await settled();
    const stats = await app.exec(() => document.querySelector(".doc-graph-stats")?.textContent);
    assert.equal(stats, "5 docs3 links2 orphans");

    const host = await app.invoke("get_doc_graph", { projectId });
    assert.ok(host.ok);
    assert.deepEqual(host.value.nodes.filter((n) => n.linkCount > 0).map((n) => n.id).sort(), LINKED);

    // The fit shows the linked nodes; zooming out brings in the orphans too.
    let shot = await shoot("fit");
    assert.equal(shot.linked.length, 3, `three linked discs in ${shot.file}`);
    await app.exec(() => {
      const canvas = document.querySelector(".doc-graph-canvas");
      const box = canvas.getBoundingClientRect();
      for (let i = 0; i < 8; i++) {
        canvas.dispatchEvent(
          new WheelEvent("wheel", {
            deltaY: 100,
            clientX: box.left + box.width / 2,
            clientY: box.top + box.height / 2,
            bubbles: true,
            cancelable: true,
          }),
        );
      }
    });
    shot = await shoot("zoomed-out");
    assert.equal(shot.linked.length, 3, `three linked discs in ${shot.file}`);
    assert.equal(shot.orphans.length, 2, `two orphan discs in ${shot.file}`);
    // Smaller zoom, smaller discs.
    assert.ok(shot.linked.every((d) => d.size < 400), JSON.stringify(shot.linked));
  });

  it("hiding orphans lays out the linked documents alone; the counts stay", async () => {
    await app.click(".doc-graph-check input");
    await app.waitFor(() => document.querySelector(".doc-graph-area")?.dataset.layout === "running");
    await settled();
    const shot = await shoot("no-orphans");
    assert.equal(shot.linked.length, 3, shot.file);
    assert.equal(shot.orphans.length, 0, shot.file);
    assert.equal(await app.exec(() => document.querySelector(".doc-graph-stats")?.textContent), "5 docs3 links2 orphans");
    await app.click(".doc-graph-check input");
    await settled();
  });

  it("clicking a drawn node opens its side panel; the background closes it", async () => {
    await settled();
    const shot = await shoot("before-click");
    const [disc] = shot.linked;
    assert.ok(disc, shot.file);
    await clickAt(shot, disc);
    await app.waitFor(() => document.querySelector(".doc-graph-panel.is-open .doc-graph-id"), {
      message: "the side panel",
    });
    const panel = await app.exec(() => ({
      id: document.querySelector(".doc-graph-id").textContent,
      label: document.querySelector(".doc-graph-label").textContent,
      count: document.querySelector(".doc-graph-count").textContent,
      open: document.querySelector(".doc-graph-open").textContent,
    }));
    assert.ok(LINKED.includes(panel.id), panel.id);
    assert.equal(panel.label, panel.id.split("/").pop());
    assert.equal(panel.count, "2");
    assert.equal(panel.open, "Open in viewer →");

    // A click on empty canvas closes the panel.
    await clickAt(shot, { x: 20, y: shot.info.area.height - 20 });
    await app.waitFor(() => !document.querySelector(".doc-graph-panel.is-open"), { message: "the panel to close" });
    await clickAt(shot, disc);
    await app.waitFor(() => document.querySelector(".doc-graph-panel.is-open"));
  });

  it("opens the preview from the panel; closing it takes doc off the URL", async () => {
    const id = await app.waitFor(() => document.querySelector(".doc-graph-panel.is-open .doc-graph-id")?.textContent, {
      message: "the side panel still open",
    });
    await app.click(".doc-graph-open");
    await app.waitFor((want) => document.querySelector('[role="dialog"]')?.getAttribute("aria-label") === want, {
      args: [`Document ${id}`],
      message: "the preview dialog",
    });
    await app.waitFor(() => document.querySelector('[role="dialog"] .markdown-body h1'), { message: "the document" });
    assert.equal(await app.exec(() => new URLSearchParams(location.search).get("doc")), id);
    assert.equal(await app.exec(() => document.activeElement?.getAttribute("role")), "dialog");
    await app.pressKeys("\uE00C");
    await app.waitFor(() => !document.querySelector('[role="dialog"]'), { message: "the dialog to close" });
    assert.equal(await app.exec(() => location.search), "");
  });

  it("?doc= opens the preview; links inside browse within it under the same header", async () => {
    await app.navigate(APP_URL + "graph/docs?doc=docs/guide.md");
    await app.waitFor(() => document.querySelector('[role="dialog"] .markdown-body h1')?.textContent === "Guide", {
      message: "the guide in the dialog",
    });
    assert.equal(
      await app.exec(() => document.querySelector('[role="dialog"]').getAttribute("aria-label")),
      "Document docs/guide.md",
    );
    await app.click('[role="dialog"] .markdown-body a');
    await app.waitFor(() => document.querySelector('[role="dialog"] .markdown-body h1')?.textContent === "Install", {
      message: "the linked document in the dialog",
    });
    assert.equal(await app.exec(() => document.querySelector(".doc-preview-path").textContent), "docs/guide.md");
    assert.equal(await app.exec(() => location.pathname), "/graph/docs");
    await app.click(".doc-preview-close");
    await app.waitFor(() => !document.querySelector('[role="dialog"]'));
    assert.equal(await app.exec(() => new URLSearchParams(location.search).has("doc")), false);
  });

  it("draws in each of the four themes' colours", async () => {
    for (const [label, theme] of [
      ["Night", "dark"],
      ["Paper", "light"],
      ["Vintage", "vintage"],
      ["Mediterranean", "mediterranean"],
    ]) {
      await app.click(`.theme-option[title="Switch to ${label} theme"]`);
      await app.waitFor((t) => document.documentElement.dataset.theme === t, { args: [theme] });
      await settled();
      const shot = await shoot(theme);
      const bg = hex(shot.info.bg);
      assert.ok(
        shot.corner.every((v, i) => Math.abs(v - bg[i]) <= 3),
        `${theme}: background ${shot.corner} is not ${bg} in ${shot.file}`,
      );
      assert.equal(shot.linked.length, 3, `${theme}: three linked discs in ${shot.file}`);
    }
  });
});
