// The code viewer end to end, used as a person would: inline code that names a
// project file opens it at the referenced lines, find steps through the hits,
// Escape closes the search bar and then the dialog, a .csv file opens as a
// table that sorts, filters and turns back into text, and a reference the host
// cannot resolve stays plain code.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, tempDir } from "./driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// 80 lines; "needle" on lines 30, 31 (twice: one hit is "needles") and 70.
const APP_TS = Array.from({ length: 80 }, (_, i) => {
  const n = i + 1;
  if (n === 30) return "const needle = 1;";
  if (n === 31) return "const needles = [needle];";
  if (n === 70) return "export { needle };";
  return `// line ${n}`;
}).join("\n");

const FILES = {
  "README.md": [
    "# Code",
    "",
    "The loop is in `src/app.ts:40-42`; the old one was in `lib/gone.py:3`.",
    "",
    "Also [the exports](src/app.ts#L70) and [the people](data/people.csv).",
    "",
  ].join("\n"),
  "src/app.ts": APP_TS,
  "data/people.csv": "name,age\nbob,10\nAda,9\ncarol,\ndave,100\n",
};

const CTRL = "\uE009";
const ENTER = "\uE007";
const ESCAPE = "\uE00C";

describe("code viewer", () => {
  let app;
  let home;
  let projectDir;

  const dialog = () => app.exec(() => document.querySelector('[role="dialog"]')?.getAttribute("aria-label") ?? null);
  const waitDialog = (label) =>
    app.waitFor((l) => document.querySelector('[role="dialog"]')?.getAttribute("aria-label") === l, {
      args: [label],
      message: `the dialog ${label}`,
    });
  const waitClosed = () => app.waitFor(() => !document.querySelector('[role="dialog"]'), { message: "the dialog to close" });
  const status = () => app.exec(() => document.querySelector(".code-viewer-search-status")?.textContent ?? null);
  const activeLine = () =>
    app.exec(() => document.querySelector(".code-viewer-match--active")?.closest("[data-line]")?.dataset.line ?? null);
  const screenshot = async (name) => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(200);
    await app.screenshot(`/tmp/scrivlet-code-${name}.png`);
  };

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "repo");
    for (const [rel, text] of Object.entries(FILES)) {
      mkdirSync(path.dirname(path.join(projectDir, rel)), { recursive: true });
      writeFileSync(path.join(projectDir, rel), text);
    }
    const registry = path.join(home, "projects.json");
    createProject(registry, "Repo", projectDir);
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
    await app.waitPath("/docs/README.md");
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("turns a resolved reference into a link and leaves an unresolved one plain", async () => {
    await app.waitFor(() => document.querySelector(".md-code-ref"), { message: "a code reference link" });
    const refs = await app.exec(() =>
      [...document.querySelectorAll(".markdown-reading-document code")].map((c) => [
        c.textContent,
        c.classList.contains("md-code-ref"),
        c.getAttribute("data-code-path"),
        c.getAttribute("tabindex"),
      ]),
    );
    assert.deepEqual(refs, [
      ["src/app.ts:40-42", true, "src/app.ts", "0"],
      ["lib/gone.py:3", false, null, null],
    ]);
  });

  it("opens the file at the referenced lines, with those lines marked", async () => {
    await app.click(".md-code-ref");
    await waitDialog("Code preview: src/app.ts");
    await app.waitFor(() => document.querySelector('[data-line="40"]'), { message: "line 40" });
    const view = await app.exec(() => ({
      marked: [...document.querySelectorAll('[data-highlighted="true"]')].map((l) => Number(l.dataset.line)),
      pill: document.querySelector(".code-viewer-ranges")?.textContent,
      count: document.querySelector(".code-viewer-count")?.textContent,
      scrollTop: document.querySelector(".code-viewer-body").scrollTop,
    }));
    assert.deepEqual(view.marked, [40, 41, 42]);
    assert.equal(view.pill, "L40-42");
    assert.equal(view.count, "80 lines");
    // Five lines above the first referenced one: (40 − 6) × 20 px.
    assert.equal(view.scrollTop, 680);
    await app.waitFor(() => document.querySelector(".code-viewer-code .hljs-comment"), { message: "colours" });
    await screenshot("reference");
  });

  it("finds in the file and steps through the hits, whole word on and off", async () => {
    await app.pressKeys(CTRL, "f");
    await app.waitFor(() => document.activeElement?.getAttribute("aria-label") === "Find in file", {
      message: "the find input focused",
    });
    // Pasted at the top of the file: the first hit on or below the first
    // visible line is then the first of all (typed key by key, each shorter
    // query would scroll to its own hit first).
    await app.exec(() => {
      document.querySelector(".code-viewer-body").scrollTop = 0;
      const input = document.querySelector('input[aria-label="Find in file"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, "needle");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await app.waitState(() => document.querySelector(".code-viewer-search-status")?.textContent, "1 / 4");
    assert.equal(await activeLine(), "30");
    await app.pressKeys(ENTER);
    await app.waitState(() => document.querySelector(".code-viewer-search-status")?.textContent, "2 / 4");
    assert.equal(await activeLine(), "31");
    await app.click('button[aria-label="Match whole word"]');
    await app.waitState(() => document.querySelector(".code-viewer-search-status")?.textContent, "1 / 3");
    // From the last hit back round to the first and on.
    await app.click('.code-viewer-search button[aria-label="Previous match"]');
    await app.waitState(() => document.querySelector(".code-viewer-search-status")?.textContent, "3 / 3");
    await app.waitFor(() => document.querySelector('[data-line="70"] .code-viewer-match--active'), {
      message: "the active hit on line 70 in view",
    });
    await app.type('input[aria-label="Find in file"]', "zzz", { clear: true });
    await app.waitState(() => document.querySelector(".code-viewer-search-status")?.textContent, "No results");
    await screenshot("find");
  });

  it("closes the search bar with Escape, then the dialog", async () => {
    await app.pressKeys(ESCAPE);
    await app.waitFor(() => !document.querySelector('[role="search"]'), { message: "the search bar to close" });
    assert.equal(await dialog(), "Code preview: src/app.ts");
    await app.pressKeys(ESCAPE);
    await waitClosed();
    // The document is still there, not left for another.
    assert.equal(await app.exec(() => decodeURIComponent(location.pathname)), "/docs/README.md");
  });

  it("opens a link to a source file at its fragment's lines", async () => {
    await app.click('.markdown-reading-document a[href$="#L70"]');
    await waitDialog("Code preview: src/app.ts");
    await app.waitFor(() => document.querySelector('[data-line="70"][data-highlighted="true"]'), {
      message: "line 70 marked",
    });
    assert.equal(await app.exec(() => document.querySelector(".code-viewer-ranges")?.textContent), "L70");
    await app.click('button[aria-label="Close code preview"]');
    await waitClosed();
  });

  it("shows a .csv file as a table that sorts, filters and turns into text", async () => {
    await app.click('.markdown-reading-document a[href*="people.csv"]');
    await waitDialog("Code preview: data/people.csv");
    await app.waitFor(() => document.querySelectorAll(".csv-table-row").length === 4, { message: "four rows" });
    const head = await app.exec(() => ({
      names: [...document.querySelectorAll('[role="columnheader"]')].map((h) => h.textContent.trim()),
      status: document.querySelector(".csv-table-status")?.textContent,
      label: document.querySelector(".csv-table")?.getAttribute("aria-label"),
    }));
    assert.deepEqual(head, {
      names: ["name", "age"],
      status: "4 rows · 2 columns · comma separated",
      label: "Table: people.csv",
    });

    await app.click('[role="columnheader"]:nth-of-type(3) button');
    await app.waitState(() => [...document.querySelectorAll(".csv-table-row .csv-table-cell:nth-of-type(3)")].map((c) => c.textContent), ["9", "10", "100", ""]);
    await app.click('[role="columnheader"]:nth-of-type(3) button');
    await app.waitState(() => [...document.querySelectorAll(".csv-table-row .csv-table-cell:nth-of-type(3)")].map((c) => c.textContent), ["100", "10", "9", ""]);
    assert.equal(
      await app.exec(() => document.querySelector('[role="columnheader"]:nth-of-type(3)').getAttribute("aria-sort")),
      "descending",
    );
    // The row numbers stay those of the file.
    assert.deepEqual(
      await app.exec(() => [...document.querySelectorAll(".csv-table-gutter[role=rowheader]")].map((g) => g.textContent)),
      ["4", "1", "2", "3"],
    );

    await app.pressKeys(CTRL, "f");
    await app.waitFor(() => document.activeElement?.getAttribute("aria-label") === "Filter rows", {
      message: "the filter focused",
    });
    await app.type('input[aria-label="Filter rows"]', "A");
    await app.waitState(() => document.querySelector(".csv-table-status")?.textContent, "3 of 4 rows · 2 columns · comma separated");
    await app.waitState(
      () => [...document.querySelectorAll(".csv-table-row")].map((r) => r.querySelector(".csv-table-cell")?.textContent),
      ["dave", "Ada", "carol"],
    );
    assert.equal(await app.exec(() => document.querySelectorAll(".csv-table-match").length), 4);
    await screenshot("table");
    await app.type('input[aria-label="Filter rows"]', "nobody", { clear: true });
    await app.waitFor(() => document.querySelector(".csv-table-empty")?.textContent === "No rows match the filter.", {
      message: "the empty notice",
    });

    await app.click('button[title="Show raw text"]');
    await app.waitFor(() => document.querySelectorAll(".code-viewer-line").length === 6, { message: "the text view" });
    assert.equal(await app.exec(() => document.querySelector('[data-line="2"]').textContent), "bob,10");
    await app.pressKeys(ESCAPE);
    await waitClosed();
  });

  it("streams a file past the read limit and draws only the rows in view", async () => {
    // 100,000 rows, about 2.6 MB: past the host's 2 MiB reply.
    const rows = ["n,word"];
    for (let i = 1; i <= 100000; i++) rows.push(`${i},word-${"x".repeat(i % 17)}`);
    writeFileSync(path.join(projectDir, "data/big.csv"), rows.join("\n"));
    writeFileSync(path.join(projectDir, "README.md"), `${FILES["README.md"]}\n[big](data/big.csv)\n`);
    await app.waitFor(() => document.querySelector('.markdown-reading-document a[href*="big.csv"]'), {
      message: "the new link",
    });
    await app.click('.markdown-reading-document a[href*="big.csv"]');
    await app.waitState(
      () => document.querySelector(".csv-table-status")?.textContent,
      "100000 rows · 2 columns · comma separated",
    );
    const drawn = await app.exec(() => ({
      rows: document.querySelectorAll(".csv-table-row").length,
      visible: Math.ceil(document.querySelector(".csv-table").clientHeight / 28),
    }));
    assert.ok(drawn.rows <= drawn.visible + 24, `${drawn.rows} rows drawn for ${drawn.visible} visible`);
    await app.exec(() => {
      const grid = document.querySelector(".csv-table");
      grid.scrollTop = grid.scrollHeight;
    });
    await app.waitFor(
      () => [...document.querySelectorAll(".csv-table-gutter[role=rowheader]")].some((g) => g.textContent === "100000"),
      { message: "the last row after scrolling to the end" },
    );
    // Sorted descending by the numbers, the last row comes first.
    await app.click('[role="columnheader"]:nth-of-type(2) button');
    await app.click('[role="columnheader"]:nth-of-type(2) button');
    await app.waitState(
      () => document.querySelector('.csv-table-row[aria-rowindex="2"] .csv-table-gutter')?.textContent,
      "100000",
    );
    await app.type('input[aria-label="Filter rows"]', "-xxxxxxxxxxxxxxxx");
    await app.waitState(() => document.querySelector(".csv-table-status")?.textContent, "5882 of 100000 rows · 2 columns · comma separated");
    // The text view reads the file on the page only now.
    await app.click('button[title="Show raw text"]');
    await app.waitFor(() => document.querySelector('[data-line="2"]')?.textContent === "1,word-x", { message: "the text view" });
    await app.pressKeys(ESCAPE);
    await waitClosed();
  });

  it("shows why a file cannot be opened", async () => {
    writeFileSync(path.join(projectDir, "src/blob.ts"), Buffer.from([0x41, 0, 0x42]));
    // Through a reference written into the document by another program.
    writeFileSync(path.join(projectDir, "README.md"), `${FILES["README.md"]}\nSee \`src/blob.ts\`.\n`);
    await app.waitFor(() => document.querySelector('[data-code-path="src/blob.ts"]'), { message: "the new reference" });
    await app.click('[data-code-path="src/blob.ts"]');
    await app.waitFor(
      () => document.querySelector(".code-viewer-message")?.textContent === "Cannot open src/blob.ts: Binary files cannot be previewed",
      { message: "the binary notice" },
    );
    await app.pressKeys(ESCAPE);
    await waitClosed();
  });
});
