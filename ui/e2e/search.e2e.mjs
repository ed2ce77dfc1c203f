// Quick search, find in document and the document map in the real app:
// Ctrl+K opens quick search, typing ranks the expected document first, Enter
// opens it at the chosen occurrence with that mark active, Alt+C and Alt+E
// toggle; Ctrl+F focuses find in the map, next and previous scroll to each
// mark; the outline follows the scroll; a link to a heading of another
// (large) document opens at that heading. Screenshots of the three in all
// four themes go to /tmp/scrivlet-search-*.png.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, tempDir } from "./driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const filler = (n, from = 0) =>
  Array.from({ length: n }, (_, i) => `Paragraph ${from + i} of filler text that wraps over the width of the page.`).join(
    "\n\n",
  );

const README = `# Widget

Start with the [data flow](docs/architecture.md#data-flow) or the [guide](docs/widget-guide.md).

## Install

${filler(6)}

## Usage

${filler(6, 10)}
`;

// "load data" as a whole phrase comes third: "reload data" holds it twice
// before, which find (ignoring word edges) marks first.
const GUIDE = `# Widget guide

The widget is small. Reload data when the widget asks: reload data again.

## Loading

${filler(8)}

Then load data into the widget, and **load** data once more.

## Options

${filler(8, 20)}

### Colours

${filler(4, 40)}

## Options

${filler(30, 50)}

<!-- load data: a comment is in the source, never on the page -->
`;

// Large enough to be rendered off the page's critical path, in pieces,
// with the linked heading far down.
const ARCHITECTURE = `# Architecture

${Array.from({ length: 40 }, (_, s) => `## Part ${s + 1}\n\n${filler(320, s * 320)}`).join("\n\n")}

## Data flow

Requests go from the page to the host and back.

${filler(20, 5000)}
`;

describe("quick search, find and the document map", () => {
  let app;
  let home;
  let projectDir;
  const file = (rel) => path.join(projectDir, rel);
  const settled = () => app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const waitHeading = (text) =>
    app.waitFor(
      (t) => [...document.querySelectorAll(".markdown-reading-document h1")].some((h) => h.textContent === t),
      { args: [text], message: `the heading ${text}` },
    );
  // In the page (for waitState), and read once through app.exec.
  const quickSearchState = () => ({
    open: !!document.querySelector(".quick-search-dialog"),
    typed: document.querySelector('[aria-label="Quick search documents"]')?.value ?? null,
    focused: document.activeElement?.getAttribute("aria-label") ?? null,
  });
  const results = () =>
    app.exec(() => [...document.querySelectorAll(".quick-search-result")].map((r) => r.dataset.path));
  const status = () => document.querySelector(".quick-search-status [role=status]")?.textContent;
  /** The active mark: its index among the marks, their count, and its top below the column's reading edge. */
  const activeMark = () =>
    app.exec(() => {
      const marks = [...document.querySelectorAll('.markdown-reading-document mark[data-doc-search-match="true"]')];
      const active = marks.findIndex((m) => m.dataset.docSearchActive === "true");
      if (active < 0) return { active, count: marks.length };
      const column = document.querySelector(".markdown-main-column");
      return {
        active,
        count: marks.length,
        top: Math.round(marks[active].getBoundingClientRect().top - column.getBoundingClientRect().top),
      };
    });
  /** Waits until the active mark is `index` and has come to rest in view (scrolling is smooth). */
  const waitActiveInView = (index) =>
    app
      .waitFor(
      (i) =>
        new Promise((resolve) => {
          const read = () => {
            const marks = [...document.querySelectorAll('.markdown-reading-document mark[data-doc-search-match="true"]')];
            const mark = marks[i];
            if (!mark || mark.dataset.docSearchActive !== "true") return null;
            const column = document.querySelector(".markdown-main-column").getBoundingClientRect();
            return mark.getBoundingClientRect().top - column.top;
          };
          const first = read();
          requestAnimationFrame(() =>
            requestAnimationFrame(() => {
              const second = read();
              // In view: below the column's reading edge (the sticky
              // header's bottom), as near it as the end of the document
              // lets it come.
              const column = document.querySelector(".markdown-main-column");
              const edge = parseFloat(getComputedStyle(column).scrollPaddingTop) || 0;
              resolve(first !== null && first === second && second >= edge && second < column.clientHeight - 20);
            }),
          );
        }),
      { args: [index], message: `mark ${index} active and at rest in view` },
      )
      .catch(async (error) => {
        throw new Error(`${error.message}; ${JSON.stringify(await activeMark())}`);
      });
  const mapActive = () => document.querySelector(".markdown-map-tree [aria-current]")?.textContent ?? null;

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "widget");
    mkdirSync(file("docs"), { recursive: true });
    writeFileSync(file("README.md"), README);
    writeFileSync(file("docs/widget-guide.md"), GUIDE);
    writeFileSync(file("docs/architecture.md"), ARCHITECTURE);
    writeFileSync(file("docs/notes.md"), "# Notes\n\nA widget is mentioned once.\n");
    for (let i = 0; i < 120; i++)
      writeFileSync(file(`docs/page-${String(i).padStart(3, "0")}.md`), `# Page ${i}\n\nCommon words here.\n`);
    const registry = path.join(home, "projects.json");
    createProject(registry, "Widget", projectDir);
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
    await app.waitPath("/docs/README.md");
    await waitHeading("Widget");
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("opens quick search with Ctrl+K, focused and empty, listing the documents", async () => {
    await app.pressKeys("\uE009", "k");
    await app.waitState(quickSearchState, { open: true, typed: "", focused: "Quick search documents" });
    await app.waitState(status, "124 documents indexed");
    await app.pressKeys("\uE00C");
    await app.waitState(quickSearchState, { open: false, typed: null, focused: null });
  });

  it("ranks the expected document first, counts 100+ and says when nothing matches", async () => {
    await app.click(".markdown-search-button");
    await app.type('[aria-label="Quick search documents"]', "widget guide");
    await app.waitFor(() => document.querySelector(".quick-search-result")?.dataset.path === "docs/widget-guide.md", {
      message: "the guide first",
    });
    await app.type('[aria-label="Quick search documents"]', "page", { clear: true });
    await app.waitState(status, "100+ matches in titles, paths, and content");
    await app.type('[aria-label="Quick search documents"]', "zebra", { clear: true });
    await app.waitState(
      () => document.querySelector(".quick-search-empty")?.textContent,
      'No documents match "zebra".',
    );
    await app.pressKeys("\uE00C");
  });

  it("toggles Match case with Alt+C and Exact match with Alt+E, keeping the typed text", async () => {
    await app.pressKeys("\uE009", "k");
    await app.waitState(quickSearchState, { open: true, typed: "", focused: "Quick search documents" });
    await app.type('[aria-label="Quick search documents"]', "Widget");
    await app.waitFor(() => document.querySelectorAll(".quick-search-result").length >= 3, { message: "results" });
    const before = await results();
    assert.ok(before.includes("docs/notes.md"), `notes (lower-case widget) found: ${before}`);
    await app.pressKeys("\uE00A", "c");
    await app.waitState(status, `${before.length - 1} matches in titles, paths, and content · match case`);
    assert.ok(!(await results()).includes("docs/notes.md"));
    assert.equal((await app.exec(quickSearchState)).typed, "Widget");
    assert.equal(await app.exec(() => document.querySelector('[aria-label="Match case"]').getAttribute("aria-pressed")), "true");
    await app.pressKeys("\uE00A", "c");
    await app.pressKeys("\uE00A", "e");
    await app.waitFor(() => /· exact$/.test(document.querySelector(".quick-search-status [role=status]").textContent), {
      message: "exact in the status",
    });
    assert.equal((await app.exec(quickSearchState)).typed, "Widget");
    await app.pressKeys("\uE00A", "e");
    await app.pressKeys("\uE00C");
  });

  it("opens the result with Enter at the third occurrence, that mark active and in view", async () => {
    await app.pressKeys("\uE009", "k");
    await app.waitState(quickSearchState, { open: true, typed: "", focused: "Quick search documents" });
    await app.pressKeys("\uE00A", "e");
    await app.type('[aria-label="Quick search documents"]', "load data");
    await app.waitFor(() => document.querySelector(".quick-search-result")?.dataset.path === "docs/widget-guide.md", {
      message: "the guide first",
    });
    await app.pressKeys("\uE007");
    await app.waitPath("/docs/docs/widget-guide.md");
    await waitHeading("Widget guide");
    await waitActiveInView(2);
    const mark = await activeMark();
    // "reload data" twice, "load data", and not the one split by bold.
    assert.equal(mark.count, 3);
    assert.equal(
      await app.exec(() => document.querySelector('[aria-label="Find in document"] input, input[aria-label="Find in document"]').value),
      "load data",
    );
    // The source also holds the match that bold splits: listed, not marked.
    assert.equal(await app.exec(() => document.querySelector(".doc-find-status").textContent), "3 of 4 matches");
    await app.pressKeys("\uE009", "k");
    await app.pressKeys("\uE00A", "e");
    await app.pressKeys("\uE00C");
  });

  it("focuses find in the map with Ctrl+F; next and previous scroll to each mark", async () => {
    await app.click(".markdown-map-collapse");
    await app.waitFor(() => document.querySelector(".markdown-document-map.is-collapsed"), { message: "collapsed" });
    await app.exec(() => document.querySelector(".markdown-main-column").focus());
    await app.pressKeys("\uE009", "f");
    await app.waitFor(() => document.activeElement?.getAttribute("aria-label") === "Find in document", {
      message: "find focused in the expanded map",
    });
    await app.type('input[aria-label="Find in document"]', "paragraph", { clear: true });
    await app.waitState(() => document.querySelector(".doc-find-status").textContent, "1 of 50 matches");
    await waitActiveInView(0);
    await app.click('[aria-label="Next match"]');
    await waitActiveInView(1);
    await app.click('[aria-label="Next match"]');
    await waitActiveInView(2);
    await app.click('[aria-label="Previous match"]');
    await waitActiveInView(1);
    await app.click('[aria-label="Previous match"]');
    await app.click('[aria-label="Previous match"]');
    // Wraps to the last.
    await app.waitState(() => document.querySelector(".doc-find-status").textContent, "50 of 50 matches");
    await waitActiveInView(49);
    // Upper case still finds lower case.
    await app.type('input[aria-label="Find in document"]', "PARAGRAPH 3", { clear: true });
    await app.waitState(() => document.querySelector(".doc-find-status").textContent, "1 of 1 matches");
    await app.click('[aria-label="Clear document search"]');
    await app.waitState(
      () => [document.querySelector(".doc-find-status").textContent, document.querySelectorAll("mark[data-doc-search-match]").length],
      ["Type to highlight matches in this file.", 0],
    );
  });

  it("marks the heading the reader is at while scrolling, and jumps from the outline", async () => {
    const scrollTo = (id) =>
      app.exec((i) => {
        const column = document.querySelector(".markdown-main-column");
        const heading = document.getElementById(i);
        // The heading 40 pixels below the column's reading edge.
        const edge = column.getBoundingClientRect().top + parseFloat(getComputedStyle(column).scrollPaddingTop);
        column.scrollTop += heading.getBoundingClientRect().top - edge - 40;
      }, id);
    await scrollTo("colours");
    await app.waitState(mapActive, "Colours");
    await scrollTo("options-2");
    await app.waitState(mapActive, "Options");
    assert.equal(await app.exec(() => document.querySelector(".markdown-map-tree [aria-current]").dataset.mapId), "options-2");
    await app.exec(() => (document.querySelector(".markdown-main-column").scrollTop = 0));
    await app.waitState(mapActive, "Widget guide");
    // The second "Options" in the outline goes to the second heading.
    await app.click('.markdown-map-link[data-map-id="options-2"]');
    await app.waitState(() => location.hash, "#options-2");
    await app.waitFor(
      () =>
        new Promise((resolve) => {
          const column = document.querySelector(".markdown-main-column");
          const top = () => document.getElementById("options-2").getBoundingClientRect().top - column.getBoundingClientRect().top;
          // Just below the sticky header, whose height the scroll padding follows.
          const below = parseFloat(getComputedStyle(column).scrollPaddingTop) + 60;
          const first = top();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(first === top() && first > 0 && first < below)));
        }),
      { message: "options-2 at rest near the top" },
    );
    await app.waitState(mapActive, "Options");
    // Collapsing a node hides its children; its arrow says so.
    await app.click('[aria-label="Collapse Options"]');
    await app.waitFor(() => !document.querySelector('.markdown-map-link[data-map-id="colours"]'), { message: "colours hidden" });
    await app.click('[aria-label="Expand Options"]');
    await app.waitFor(() => document.querySelector('.markdown-map-link[data-map-id="colours"]'), { message: "colours shown" });
  });

  it("opens a link to a heading of a large document at that heading", async () => {
    await app.click('.markdown-file-tree [data-file-path="README.md"], [data-file-path="README.md"]');
    await waitHeading("Widget");
    await app.click('.md-document a[href="/docs/docs/architecture.md#data-flow"]');
    await app.waitPath("/docs/docs/architecture.md");
    await app.waitFor(
      () =>
        new Promise((resolve) => {
          const h = document.querySelector(".md-document #data-flow");
          const header = document.querySelector(".markdown-file-header");
          if (!h || !header) return resolve(false);
          const top = () => h.getBoundingClientRect().top - header.getBoundingClientRect().bottom;
          const first = top();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(first === top() && first >= 0 && first < 60)));
        }),
      { message: "the data flow heading at rest below the header", timeout: 30000 },
    );
    await app.waitState(mapActive, "Data flow");
  });

  it("draws the map, find and quick search in all four themes", async () => {
    await app.pressKeys("\uE009", "k");
    await app.type('[aria-label="Quick search documents"]', "widget-guide");
    await app.waitFor(() => document.querySelector(".quick-search-result")?.dataset.path === "docs/widget-guide.md", {
      message: "the guide first",
    });
    await app.pressKeys("\uE007");
    await waitHeading("Widget guide");
    await app.type('input[aria-label="Find in document"]', "widget", { clear: true });
    await app.waitState(() => document.querySelector(".doc-find-status").textContent, "1 of 4 matches");
    for (const [theme, label] of [
      ["dark", "Night"],
      ["light", "Paper"],
      ["vintage", "Vintage"],
      ["mediterranean", "Mediterranean"],
    ]) {
      await app.click(`[title="Switch to ${label} theme"]`);
      await settled();
      await sleep(300);
      await app.screenshot(`/tmp/scrivlet-search-map-${theme}.png`);
      await app.pressKeys("\uE009", "k");
      await app.type('[aria-label="Quick search documents"]', "widget");
      await app.waitFor(() => document.querySelectorAll(".quick-search-result").length > 0, { message: "results" });
      await settled();
      await sleep(300);
      await app.screenshot(`/tmp/scrivlet-search-quick-${theme}.png`);
      await app.pressKeys("\uE00C");
      await app.waitFor(() => !document.querySelector(".quick-search-dialog"), { message: "closed" });
    }
  });
});
