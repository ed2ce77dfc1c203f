// Opening documents in large projects, end to end: the tree of a generated
// project of thousands of documents draws only the rows in view and still
// opens any of them, reveals the open document (its folders opened, its row
// scrolled into view), moves by keyboard, and the last document of the
// active project opens again when the app starts again.
import assert from "node:assert/strict";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, APP_URL, cleanup, createProject, tempDir } from "./driver.mjs";

// Enough documents that drawing every row would be thousands of elements.
const FOLDERS = 60;
const PER_FOLDER = 50;
const DEEP = "deep/er/still/deeper";

describe("opening documents in a large project", () => {
  let app;
  let home;
  let registry;
  let projectDir;

  const waitHeading = (text) =>
    app.waitFor((t) => document.querySelector(".markdown-reading-document h1")?.textContent === t, {
      args: [text],
      message: `the heading ${text}`,
    });
  /** Where a row is against the tree's scrolled view: "in view", "outside" or "not drawn". */
  const placeOf = (selector) => {
    const row = document.querySelector(selector);
    if (!row) return "not drawn";
    const view = document.querySelector(".markdown-tree-scroll").getBoundingClientRect();
    const box = row.getBoundingClientRect();
    return box.top >= view.top - 1 && box.bottom <= view.bottom + 1 ? "in view" : "outside";
  };
  const rowPlace = (selector) => app.exec(placeOf, selector);
  // The tree reveals a document once its rows exist, which can be a frame or
  // more after the document itself has drawn.
  const waitInView = (selector) => app.waitState(placeOf, "in view", selector);

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "big");
    for (let f = 0; f < FOLDERS; f++) {
      const dir = path.join(projectDir, `area-${String(f).padStart(2, "0")}`);
      mkdirSync(dir, { recursive: true });
      for (let d = 0; d < PER_FOLDER; d++)
        writeFileSync(path.join(dir, `doc-${String(d).padStart(2, "0")}.md`), `# Area ${f} doc ${d}\n\nText.\n`);
    }
    mkdirSync(path.join(projectDir, DEEP), { recursive: true });
    writeFileSync(path.join(projectDir, DEEP, "bottom.md"), "# Bottom\n\nBack to [the readme](../../../../README.md).\n");
    writeFileSync(
      path.join(projectDir, "README.md"),
      `# Big project\n\nSee [the bottom](${DEEP}/bottom.md) and [area 0](area-00/doc-00.md).\n`,
    );
    registry = path.join(home, "projects.json");
    createProject(registry, "Big", projectDir);
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("draws only the rows in view of thousands, and opens one found by scrolling the tree", async () => {
    await app.waitPath("/docs/README.md");
    await waitHeading("Big project");
    const drawn = await app.exec(() => document.querySelectorAll(".markdown-tree-row").length);
    assert.ok(drawn > 10 && drawn < 150, `${drawn} rows drawn of ${FOLDERS * (PER_FOLDER + 1)}`);
    // The tree's height stands for every row, so its scroll bar is the whole list's.
    const [scrollHeight, rowHeight] = await app.exec(() => [
      document.querySelector(".markdown-tree-scroll").scrollHeight,
      document.querySelector(".markdown-tree-row").getBoundingClientRect().height,
    ]);
    assert.ok(scrollHeight >= FOLDERS * (PER_FOLDER + 1) * rowHeight, `scroll height ${scrollHeight}`);

    await app.exec(() => {
      const tree = document.querySelector(".markdown-tree-scroll");
      tree.scrollTop = tree.scrollHeight / 2;
    });
    await app.waitFor(() => document.querySelector('[data-file-path="area-29/doc-25.md"], [data-file-path="area-30/doc-00.md"]'));
    const target = await app.exec(
      () => [...document.querySelectorAll(".markdown-tree-file")].find((r) => r.getBoundingClientRect().top > 300)?.dataset.filePath,
    );
    assert.match(target, /^area-\d\d\/doc-\d\d\.md$/);
    await app.click(`[data-file-path="${target}"]`);
    await app.waitPath(`/docs/${target}`);
    const [, area, doc] = /area-(\d\d)\/doc-(\d\d)/.exec(target);
    await waitHeading(`Area ${Number(area)} doc ${Number(doc)}`);
    assert.equal(await app.exec(() => document.querySelector(".markdown-tree-file.is-active")?.dataset.filePath), target);
    assert.ok((await app.exec(() => document.querySelectorAll(".markdown-tree-row").length)) < 150);
  });

  it("reveals the open document: its closed folders open and its row scrolls into view", async () => {
    await app.navigate(`${APP_URL}docs/README.md`);
    await waitHeading("Big project");
    // The deep folder sorts last among the folders, next to the readme's
    // row, which is in view; close it, then scroll away from it.
    await app.waitFor(() => document.querySelector('[data-folder-path="deep/er"]'));
    await app.click('[data-folder-path="deep/er"]');
    await app.waitFor(() => !document.querySelector('[data-folder-path="deep/er/still"]'));
    assert.equal(await app.exec(() => document.querySelector('[data-folder-path="deep/er"]').getAttribute("aria-expanded")), "false");
    await app.exec(() => {
      document.querySelector(".markdown-tree-scroll").scrollTop = 0;
    });
    await app.waitFor(() => !document.querySelector('[data-folder-path="deep"]'));

    // Followed from a link in the document, as a person would.
    await app.click(`.markdown-reading-document a[href$="bottom.md"]`);
    await waitHeading("Bottom");
    await app.waitState(() => document.querySelector('[data-folder-path="deep/er"]')?.getAttribute("aria-expanded") ?? null, "true");
    await app.waitState(
      () => {
        const row = document.querySelector('[data-file-path="deep/er/still/deeper/bottom.md"]');
        if (!row) return "not drawn";
        const view = document.querySelector(".markdown-tree-scroll").getBoundingClientRect();
        const box = row.getBoundingClientRect();
        return box.top >= view.top - 1 && box.bottom <= view.bottom + 1 && row.classList.contains("is-active");
      },
      true,
    );

    // A document in the middle of the tree, opened by its route.
    await app.navigate(`${APP_URL}docs/area-30/doc-25.md`);
    await waitHeading("Area 30 doc 25");
    await app.waitFor(() => document.querySelector('[data-file-path="area-30/doc-25.md"]'));
    await waitInView('[data-file-path="area-30/doc-25.md"]');
    assert.equal(await rowPlace('[data-folder-path="deep"]'), "not drawn");
  });

  it("moves through rows by keyboard, past the drawn ones, and opens with Enter", async () => {
    await app.navigate(`${APP_URL}docs/area-00/doc-00.md`);
    await waitHeading("Area 0 doc 0");
    // The open document's row is the one Tab reaches.
    assert.deepEqual(
      await app.exec(() => [...document.querySelectorAll('.markdown-tree-row[tabindex="0"]')].map((r) => r.dataset.filePath)),
      ["area-00/doc-00.md"],
    );
    await app.exec(() => document.querySelector('[data-file-path="area-00/doc-00.md"]').focus());
    const focused = () => app.exec(() => document.activeElement?.dataset.filePath ?? document.activeElement?.dataset.folderPath ?? null);
    await app.pressKeys("\uE015"); // ArrowDown
    assert.equal(await focused(), "area-00/doc-01.md");
    await app.pressKeys("\uE012"); // ArrowLeft: to the folder that holds it
    assert.equal(await focused(), "area-00");
    await app.pressKeys("\uE012"); // ArrowLeft on an open folder closes it
    await app.waitState(() => document.querySelector('[data-folder-path="area-00"]').getAttribute("aria-expanded"), "false");
    await app.pressKeys("\uE014"); // ArrowRight opens it again
    await app.waitState(() => document.querySelector('[data-folder-path="area-00"]').getAttribute("aria-expanded"), "true");
    await app.pressKeys("\uE010"); // End: the last row, far outside the drawn ones before
    await app.waitState(() => document.activeElement?.dataset.filePath ?? null, "README.md");
    await waitInView('[data-file-path="README.md"]');
    await app.pressKeys("\uE013"); // ArrowUp
    await app.waitState(() => document.activeElement?.dataset.filePath ?? null, "deep/er/still/deeper/bottom.md");
    await app.pressKeys("\uE007"); // Enter
    await waitHeading("Bottom");
  });

  it("opens the last document of the active project again after a restart", async () => {
    await app.navigate(`${APP_URL}docs/area-07/doc-13.md`);
    await waitHeading("Area 7 doc 13");
    await app.stop();
    app = await App.start({ registry, dataHome: home });
    await app.waitPath("/docs/area-07/doc-13.md");
    await waitHeading("Area 7 doc 13");
    await waitInView('[data-file-path="area-07/doc-13.md"]');

    // A remembered document that is gone gives the default one.
    await app.stop();
    rmSync(path.join(projectDir, "area-07", "doc-13.md"));
    app = await App.start({ registry, dataHome: home });
    await app.waitPath("/docs/README.md");
    await waitHeading("Big project");
  });
});
