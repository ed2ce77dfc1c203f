// Diagrams in documents, in the real app: Mermaid flowcharts and sequence
// diagrams, a broken Mermaid block, draw.io diagrams from an mxfile and from
// bare compressed data. They render with no network under the page's policy,
// take the theme's colours, enlarge in the lightbox, and the draw.io viewer's
// script is added to the page once however many documents use it.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { deflateRawSync } from "node:zlib";

import { App, cleanup, createProject, tempDir } from "./driver.mjs";

const SCREENS = path.join(tmpdir(), "scrivlet-screens");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const cell = (id, value, x, y, extra = "") =>
  `<mxCell id="${id}" value="${value}" style="rounded=1;whiteSpace=wrap;${extra}" vertex="1" parent="1">` +
  `<mxGeometry x="${x}" y="${y}" width="120" height="48" as="geometry"/></mxCell>`;
const model = (cells) =>
  `<mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/>${cells}</root></mxGraphModel>`;
const MXFILE = `<mxfile><diagram id="a" name="Page-1">${model(
  cell("2", "Watcher", 20, 20) +
    cell("3", "Debouncer", 220, 20, "fillColor=#dae8fc;") +
    '<mxCell id="4" edge="1" parent="1" source="2" target="3"><mxGeometry relative="1" as="geometry"/></mxCell>',
)}</diagram></mxfile>`;
// draw.io's compressed form: the model, URI-encoded, deflated, in base64.
const COMPRESSED = deflateRawSync(Buffer.from(encodeURIComponent(model(cell("2", "Compressed node", 20, 20))))).toString("base64");

const FLOWCHART = "flowchart LR\n  Edit[Edit a document] --> Save{Saved?}\n  Save -->|yes| Disk[(Disk)]\n  Save -->|no| Draft[Draft kept]";
const SEQUENCE = "sequenceDiagram\n  participant Page\n  participant Host\n  Page->>Host: read_markdown_file\n  Host-->>Page: MarkdownFile";
const BROKEN = "flowchart LR\n  A --> (B";

const fence = (lang, text) => "```" + lang + "\n" + text + "\n```\n";
const FILES = {
  "README.md": "# Readme\n",
  "diagrams.md":
    "# Diagrams\n\n" +
    fence("mermaid", FLOWCHART) +
    fence("mermaid", SEQUENCE) +
    fence("mermaid", BROKEN) +
    fence("drawio", MXFILE) +
    fence("drawio", COMPRESSED) +
    "\nThe end of the diagrams.\n",
  "more.md": "# More\n\n" + fence("drawio", MXFILE),
};

/** What the page shows of its diagram blocks, in document order. */
function diagramStates() {
  return [...document.querySelectorAll(".markdown-reading-document [data-mermaid-state], .markdown-reading-document [data-drawio-state]")].map((e) => ({
    kind: e.hasAttribute("data-mermaid-state") ? "mermaid" : "drawio",
    state: e.getAttribute("data-mermaid-state") ?? e.getAttribute("data-drawio-state"),
    notice: e.querySelector('[role="status"]')?.textContent ?? null,
    source: e.querySelector("pre > code")?.textContent ?? null,
    svg: !!e.querySelector("svg"),
    text: e.querySelector("svg")?.textContent.replace(/\s+/g, " ").trim() ?? "",
  }));
}

const settled = () =>
  document.querySelectorAll(".markdown-reading-document [data-mermaid-state], .markdown-reading-document [data-drawio-state]").length > 0 &&
  !document.querySelector('.markdown-reading-document [data-mermaid-state="loading"], .markdown-reading-document [data-drawio-state="loading"]');

describe("diagrams in documents", () => {
  let app;
  let home;

  const screenshot = async (name) => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(200);
    await app.screenshot(path.join(SCREENS, `diagrams-${name}.png`));
  };
  const open = async (file) => {
    await app.click(`[data-file-path="${file}"]`);
    await app.waitPath(`/docs/${file}`);
    await app.waitFor(settled, { message: `the diagrams of ${file}` });
  };
  const setTheme = (theme) => app.click(`[data-theme-value="${theme}"]`);

  before(async () => {
    home = tempDir();
    const project = path.join(home, "notes");
    for (const [rel, text] of Object.entries(FILES)) {
      mkdirSync(path.dirname(path.join(project, rel)), { recursive: true });
      writeFileSync(path.join(project, rel), text);
    }
    mkdirSync(SCREENS, { recursive: true });
    const registry = path.join(home, "projects.json");
    createProject(registry, "Notes", project);
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 1000 });
    await app.waitPath("/docs/README.md");
    await app.recordRefusals();
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("draws Mermaid and draw.io diagrams, and shows a broken one as its source", async () => {
    await open("diagrams.md");
    const [flow, sequence, broken, mxfile, compressed] = await app.exec(diagramStates);
    assert.deepEqual(
      { ...flow, text: undefined },
      { kind: "mermaid", state: "ready", notice: null, source: null, svg: true, text: undefined },
    );
    for (const label of ["Edit a document", "Saved?", "Disk", "Draft kept", "yes"]) assert.match(flow.text, new RegExp(label.replace("?", "\\?")));
    assert.equal(sequence.state, "ready");
    assert.match(sequence.text, /read_markdown_file.*MarkdownFile/);
    assert.equal(broken.state, "error");
    assert.match(broken.notice, /^Mermaid diagram unavailable: \S/);
    assert.equal(broken.source, BROKEN + "\n");
    assert.equal(broken.svg, false);
    assert.deepEqual([mxfile.state, compressed.state], ["ready", "ready"]);
    assert.match(mxfile.text, /Watcher.*Debouncer/);
    assert.match(compressed.text, /Compressed node/);
    // The rest of the document is all there.
    assert.equal(
      await app.exec(() => [...document.querySelectorAll(".markdown-reading-document p")].at(-1)?.textContent),
      "The end of the diagrams.",
    );
    // Nothing was refused, and nothing came from outside the app.
    assert.deepEqual(await app.exec(() => window.__refused), []);
    const outside = await app.exec(() =>
      performance.getEntriesByType("resource").map((e) => e.name).filter((u) => !/^(scrivlet|project-asset|data|blob):/.test(u)),
    );
    assert.deepEqual(outside, []);
    assert.equal(await app.exec(() => document.querySelectorAll("script[data-drawio-viewer]").length), 1);
  });

  it("recolours Mermaid diagrams with the theme, in all four themes", async () => {
    // A node's fill and a label's colour, as the engine draws them.
    const colours = () => {
      const frame = document.querySelector('.markdown-reading-document [data-mermaid-state="ready"]');
      const node = frame.querySelector(".node rect, .node path, .node polygon");
      const label = frame.querySelector(".nodeLabel, .node text");
      return { fill: getComputedStyle(node).fill, text: getComputedStyle(label).color };
    };
    const seen = {};
    // The built-in palettes' node fill and text colour of each theme.
    const expected = {
      dark: ["rgb(15, 27, 49)", "rgb(248, 251, 255)"],
      light: ["rgb(255, 255, 255)", "rgb(15, 23, 42)"],
      vintage: ["rgb(255, 248, 232)", "rgb(53, 37, 21)"],
      mediterranean: ["rgb(255, 250, 244)", "rgb(26, 38, 64)"],
    };
    for (const theme of ["light", "vintage", "mediterranean", "dark"]) {
      await setTheme(theme);
      await app.waitFor(
        ([fill, text]) => {
          const frame = document.querySelector('.markdown-reading-document [data-mermaid-state="ready"]');
          const node = frame?.querySelector(".node rect, .node path, .node polygon");
          const label = frame?.querySelector(".nodeLabel, .node text");
          return node && label && getComputedStyle(node).fill === fill && getComputedStyle(label).color === text;
        },
        { args: [expected[theme]], message: `the ${theme} colours on the flowchart` },
      );
      await app.waitFor(settled);
      seen[theme] = await app.exec(colours);
      const states = await app.exec(diagramStates);
      assert.deepEqual(states.map((s) => s.state), ["ready", "ready", "error", "ready", "ready"], theme);
      await screenshot(`${theme}-top`);
      await app.exec(() => document.querySelector('.markdown-reading-document [data-drawio-state]').scrollIntoView());
      await screenshot(`${theme}-drawio`);
      await app.exec(() => document.querySelector(".markdown-reading-document h1").scrollIntoView());
    }
    assert.equal(new Set(Object.values(seen).map((c) => c.fill)).size, 4, "four themes, four node fills");
  });

  it("enlarges a finished Mermaid diagram on a click, and a draw.io one with its button", async () => {
    await app.click('.markdown-reading-document [data-mermaid-state="ready"]');
    await app.waitFor(() => document.querySelector(".md-lightbox-overlay svg"), { message: "the lightbox" });
    assert.deepEqual(
      await app.exec(() => {
        const overlay = document.querySelector(".md-lightbox-overlay");
        return [overlay.getAttribute("role"), overlay.getAttribute("aria-label"), /Edit a document/.test(overlay.textContent)];
      }),
      ["dialog", "Mermaid diagram", true],
    );
    await screenshot("lightbox-mermaid");
    await app.click('.md-lightbox-close');
    await app.waitFor(() => !document.querySelector(".md-lightbox-overlay"));

    // The draw.io frame keeps the viewer's own pointer handling: only the button enlarges.
    // Scrolled to as a reader would: with the document map beside it, the
    // frame lies below the first screen.
    await app.exec(() =>
      document
        .querySelector('.markdown-reading-document [data-drawio-state="ready"]')
        .scrollIntoView({ block: "center" }),
    );
    await app.click('.markdown-reading-document [data-drawio-state="ready"] .md-diagram-canvas');
    assert.equal(await app.exec(() => !!document.querySelector(".md-lightbox-overlay")), false);
    const button = '.markdown-reading-document [data-drawio-state="ready"] button.md-zoomable-hint--button';
    assert.deepEqual(
      await app.exec((s) => [document.querySelector(s).title, document.querySelector(s).getAttribute("aria-label")], button),
      ["Expand diagram", "Expand diagram"],
    );
    await app.click(button);
    await app.waitFor(() => document.querySelector(".md-lightbox-overlay svg"), { message: "the draw.io lightbox" });
    assert.deepEqual(
      await app.exec(() => {
        const overlay = document.querySelector(".md-lightbox-overlay");
        return [overlay.getAttribute("aria-label"), !!overlay.querySelector("svg").getAttribute("viewBox"), /Watcher/.test(overlay.textContent)];
      }),
      ["draw.io diagram", true, true],
    );
    await screenshot("lightbox-drawio");
    await app.click('.md-lightbox-close');
    await app.waitFor(() => !document.querySelector(".md-lightbox-overlay"));
  });

  it("adds the draw.io viewer's script once for two documents in a row", async () => {
    await open("more.md");
    await open("diagrams.md");
    await open("more.md");
    assert.deepEqual((await app.exec(diagramStates)).map((s) => s.state), ["ready"]);
    assert.equal(await app.exec(() => document.querySelectorAll("script[data-drawio-viewer]").length), 1);
    assert.deepEqual(await app.exec(() => window.__refused), []);
  });
});
