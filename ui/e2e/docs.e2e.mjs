// The docs workspace end to end, used as a person would: a project is opened,
// its tree browsed, documents opened and linked between, history walked,
// a folder excluded, a document edited and saved, while another program
// rewrites and deletes the files underneath (the real watcher reports it).
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, tempDir, xdotool } from "./driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const FILES = {
  "README.md": "# Handbook\n\nStart with [the guide](docs/guide.md).\n",
  "docs/guide.md": "# Guide\n\nBack to [the readme](../README.md) or on to [install](setup/install.md).\n",
  "docs/setup/install.md": "# Install\n\nRun the installer.\n",
  "archive/old.md": "# Old notes\n\nNothing current.\n",
  "zeta.md": "# Zeta\n",
};

describe("docs workspace", () => {
  let app;
  let home;
  let projectDir;
  let registry;
  let emptyDir;
  const ids = {};

  const file = (rel) => path.join(projectDir, rel);
  const pathname = () => app.exec(() => decodeURIComponent(location.pathname));
  const waitHeading = (text) =>
    app.waitFor((t) => document.querySelector(".markdown-reading-document h1")?.textContent === t, {
      args: [text],
      message: `the heading ${text}`,
    });
  const screenshot = async (name) => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(300);
    await app.screenshot(`/tmp/scrivlet-docs-${name}.png`);
  };
  /**
   * Right-clicks through the X server: the driver's own right button also
   * sends a left click afterwards, which a person's right-click never does.
   */
  const rightClick = async (selector) => {
    const [x, y] = await app.exec((s) => {
      const box = document.querySelector(s).getBoundingClientRect();
      // The window's menu bar sits above the page.
      return [
        Math.round(box.left + box.width / 2 + window.outerWidth - window.innerWidth),
        Math.round(box.top + box.height / 2 + window.outerHeight - window.innerHeight),
      ];
    }, selector);
    const [main] = xdotool("search", "--onlyvisible", "--name", "^Scrivlet$").trim().split("\n");
    xdotool("mousemove", "--window", main, String(x), String(y));
    xdotool("click", "3");
  };

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "handbook");
    for (const [rel, text] of Object.entries(FILES)) {
      mkdirSync(path.dirname(file(rel)), { recursive: true });
      writeFileSync(file(rel), text);
    }
    emptyDir = path.join(home, "empty");
    mkdirSync(path.join(emptyDir, "src"), { recursive: true });
    registry = path.join(home, "projects.json");
    for (const [name, folderPath] of [
      ["Handbook", projectDir],
      ["Empty", emptyDir],
    ]) {
      ids[name] = createProject(registry, name, folderPath).id;
    }
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("opens the project on its readme and shows the tree, folders first", async () => {
    await app.waitPath("/docs/README.md");
    await waitHeading("Handbook");
    const rows = await app.exec(() =>
      [...document.querySelectorAll(".markdown-tree-row")].map((b) => b.textContent),
    );
    assert.deepEqual(rows, ["archive", "old.md", "docs", "setup", "install.md", "guide.md", "README.md", "zeta.md"]);
    assert.equal(await app.exec(() => document.querySelector(".markdown-tree-file.is-active")?.textContent), "README.md");
    assert.equal(await app.exec(() => document.querySelector(".markdown-file-path")?.textContent), "README.md");
    await screenshot("workspace");
  });

  it("opens documents from the tree and through their links, then walks back and forward", async () => {
    await app.click('[data-file-path="docs/guide.md"]');
    await app.waitPath("/docs/docs/guide.md");
    await waitHeading("Guide");

    await app.click('.markdown-reading-document a[href="/docs/docs/setup/install.md"]');
    await app.waitPath("/docs/docs/setup/install.md");
    await waitHeading("Install");

    // The history pair sits in the top bar.
    const back = '.topbar-slot [aria-label^="Back to"]';
    assert.equal(await app.exec((s) => document.querySelector(s)?.getAttribute("aria-label"), back), "Back to docs/guide.md");
    await app.click(back);
    await waitHeading("Guide");
    await app.click(back);
    await waitHeading("Handbook");
    assert.equal(await pathname(), "/docs/README.md");
    assert.equal(
      await app.exec(() => document.querySelector('.topbar-slot [aria-label="Back"]')?.disabled),
      true,
      "nothing before the first document",
    );
    await app.click('.topbar-slot [aria-label="Forward to docs/guide.md"]');
    await waitHeading("Guide");

    // Alt+← as well, from the page itself.
    await app.exec(() => document.activeElement?.blur());
    await app.pressKeys("\uE00A", "\uE012");
    await waitHeading("Handbook");

    // Visiting a document after going back drops the forward part.
    await app.click('[data-file-path="zeta.md"]');
    await waitHeading("Zeta");
    assert.equal(await app.exec(() => document.querySelector('.topbar-slot [aria-label="Forward"]')?.disabled), true);
  });

  it("excluding the folder of the open document moves to the default document", async () => {
    await app.click('[data-file-path="archive/old.md"]');
    await waitHeading("Old notes");
    await rightClick('[data-folder-path="archive"]');
    await app.waitFor(() => document.querySelector(".markdown-tree-menu")?.textContent.includes("archive"));
    assert.match(
      await app.exec(() => document.querySelector(".markdown-tree-menu").textContent),
      /^Exclude folder from markdown scan/,
    );
    await app.click(".markdown-tree-menu-item");
    await app.waitPath("/docs/README.md");
    await waitHeading("Handbook");
    await app.waitFor(() => document.querySelector(".markdown-tree-row") && !document.querySelector('[data-folder-path="archive"]'));
    const saved = JSON.parse(readFileSync(registry, "utf8"));
    const project = (saved.projects ?? saved)[0];
    assert.deepEqual(project.excludedMarkdownFolders, ["archive"]);
  });

  it("edits and saves a document, which returns to reading", async () => {
    await app.click('[data-file-path="docs/guide.md"]');
    await waitHeading("Guide");
    await app.clickButton("Edit Markdown");
    await app.waitFor(() => document.activeElement?.classList.contains("markdown-editor-textarea"));
    assert.equal(await app.editorText(), FILES["docs/guide.md"]);
    assert.equal(
      await app.exec(() => document.activeElement.getAttribute("aria-label")),
      "Markdown source of docs/guide.md",
    );
    // The gutter's numbers, without the hidden element that sizes it.
    const gutter = () =>
      app.exec(() =>
        [...document.querySelectorAll(".markdown-editor-source .cm-lineNumbers .cm-gutterElement")]
          .filter((number) => number.style.visibility !== "hidden")
          .map((number) => number.textContent)
          .join("\n"),
      );
    assert.equal(await gutter(), "1\n2\n3\n4");

    await app.pressKeys("\uE009", "\uE010"); // Ctrl+End
    // Typing and deleting back to the text as loaded is no unsaved change.
    await app.type(".markdown-editor-textarea", "x");
    await app.waitFor(() => document.querySelector(".markdown-unsaved-badge")?.textContent === "Unsaved");
    assert.equal(await app.exec(() => document.querySelector(".markdown-save-button").disabled), false);
    // Undo takes the letter back, redo types it again.
    await app.pressKeys("\uE009", "z");
    await app.waitFor(() => document.querySelector(".markdown-unsaved-badge") === null);
    assert.equal(await app.editorText(), FILES["docs/guide.md"]);
    await app.pressKeys("\uE009", "y");
    await app.waitFor(() => document.querySelector(".markdown-unsaved-badge")?.textContent === "Unsaved");
    assert.equal(await app.editorText(), `${FILES["docs/guide.md"]}x`);
    await app.pressKeys("\uE003"); // Backspace
    await app.waitFor(() => document.querySelector(".markdown-unsaved-badge") === null);
    assert.equal(await app.exec(() => document.querySelector(".markdown-save-button").disabled), true);

    // Enter keys rather than line feeds: the driver types those as nothing.
    await app.type(".markdown-editor-textarea", "\uE007A new paragraph.\uE007");
    await app.waitFor(() => document.querySelector(".markdown-editor-preview-body")?.textContent.includes("A new paragraph."));
    await screenshot("editor");

    await app.clickButton("Full Screen");
    await app.waitFor(() => document.body.classList.contains("markdown-editor-fullscreen"));
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-file-header")), false);
    await screenshot("editor-fullscreen");
    await app.pressKeys("\uE00C"); // Escape
    await app.waitFor(() => !document.body.classList.contains("markdown-editor-fullscreen"));
    await app.exec(() => document.querySelector(".markdown-editor-textarea").focus());

    await app.pressKeys("\uE009", "s");
    await app.waitFor(() => !document.querySelector(".markdown-editor"), { message: "the editor to close" });
    assert.equal(readFileSync(file("docs/guide.md"), "utf8"), `${FILES["docs/guide.md"]}\nA new paragraph.\n`);
    await app.waitFor(() => document.querySelector(".markdown-reading-document")?.textContent.includes("A new paragraph."));
    assert.equal(await app.exec(() => document.querySelector(".markdown-unsaved-badge")), null);
  });

  it("shows another program's rewrite in place, in reading and in an editor without edits", async () => {
    writeFileSync(file("docs/guide.md"), "# Guide\n\nRewritten by a tool.\n");
    await app.waitFor(() => document.querySelector(".markdown-reading-document")?.textContent.includes("Rewritten by a tool."));

    await app.clickButton("Edit Markdown");
    await app.waitFor(() => document.querySelector(".markdown-editor-textarea"));
    writeFileSync(file("docs/guide.md"), "# Guide\n\nRewritten twice.\n");
    await app.waitFor(
      () =>
        [...document.querySelectorAll(".markdown-editor-textarea .cm-line")].map((line) => line.textContent).join("\n") ===
        "# Guide\n\nRewritten twice.\n",
      { message: "the editor to show the rewrite" },
    );
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), false);
    await app.clickButton("Cancel");
    await app.waitFor(() => !document.querySelector(".markdown-editor"));
  });

  it("keeps unsaved edits when the file changes on disk, asks before overwriting, and loads the disk version on request", async () => {
    await app.clickButton("Edit Markdown");
    await app.waitFor(() => document.activeElement?.classList.contains("markdown-editor-textarea"));
    await app.pressKeys("\uE009", "\uE010");
    await app.type(".markdown-editor-textarea", "My draft line.");
    const draft = await app.editorText();

    // With unsaved edits, another document in the tree asks first; declining stays.
    await app.answerDialogs(["cancel"]);
    await app.click('[data-file-path="zeta.md"]');
    await app.waitFor(async () => true);
    await sleep(300);
    assert.deepEqual(
      (await app.dialogs()).slice(-1).map((d) => [d.kind, d.text, d.answer]),
      [["confirm", "Discard unsaved markdown changes?", "cancel"]],
    );
    assert.equal(await pathname(), "/docs/docs/guide.md");
    assert.equal(await app.editorText(), draft);

    writeFileSync(file("docs/guide.md"), "# Guide\n\nChanged by an agent.\n");
    await app.waitFor(() => document.querySelector(".markdown-conflict-banner")?.getAttribute("role") === "alert");
    assert.match(
      await app.exec(() => document.querySelector(".markdown-conflict-banner").textContent),
      /This file was changed outside the app\. Your unsaved edits are kept\.Load version on disk/,
    );
    assert.equal(await app.editorText(), draft, "the draft is kept");
    await screenshot("conflict");

    // Overwriting asks; declining writes nothing.
    await app.answerDialogs(["cancel"]);
    await app.pressKeys("\uE009", "s");
    await sleep(500);
    assert.deepEqual(
      (await app.dialogs()).slice(-1).map((d) => [d.text, d.answer]),
      [["This file was changed outside the app. Overwrite it with your edits?", "cancel"]],
    );
    assert.equal(readFileSync(file("docs/guide.md"), "utf8"), "# Guide\n\nChanged by an agent.\n");
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), true);

    // "Load version on disk" discards the draft once confirmed.
    await app.answerDialogs(["ok"]);
    await app.clickButton("Load version on disk");
    await app.waitFor(() => !document.querySelector(".markdown-editor"));
    await app.waitFor(() => document.querySelector(".markdown-reading-document")?.textContent.includes("Changed by an agent."));
    assert.equal(
      (await app.dialogs()).at(-1).text,
      "Discard your edits and load the version on disk?",
    );
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), false);
  });

  it("moves to the default document when the open one is deleted", async () => {
    await waitHeading("Guide");
    rmSync(file("docs/guide.md"));
    await app.waitPath("/docs/README.md");
    await waitHeading("Handbook");
    await app.waitFor(() => !document.querySelector('[data-file-path="docs/guide.md"]'));
  });

  it("shows the empty panel for a project without documents, and the default document on return", async () => {
    await app.click(`select[aria-label="Select active project"] option[value="${ids.Empty}"]`);
    await app.waitFor(() =>
      document.querySelector(".markdown-empty-project h1")?.textContent === "This project does not expose any markdown files yet.",
    );
    await app.waitPath("/docs");
    await screenshot("empty");

    await app.click(`select[aria-label="Select active project"] option[value="${ids.Handbook}"]`);
    await app.waitPath("/docs/README.md");
    await waitHeading("Handbook");
  });

  it("reads full screen and leaves it with Escape", async () => {
    await app.clickButton("Fullscreen");
    await app.waitFor(() => document.body.classList.contains("markdown-view-fullscreen"));
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-file-header")), false);
    assert.equal(await app.exec(() => document.querySelector(".markdown-exit-fullscreen")?.title), "Exit fullscreen (Esc)");
    await screenshot("fullscreen");
    await app.pressKeys("\uE00C");
    await app.waitFor(() => !document.body.classList.contains("markdown-view-fullscreen"));
  });
});
