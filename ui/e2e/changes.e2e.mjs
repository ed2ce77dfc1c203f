// What other programs change on disk, end to end: documents rewritten while
// the app was closed carry marks when it starts and list under "Changed";
// opening one shows the bar and its changes, rendered and as source; and a
// rewrite while the person has unsaved edits merges by itself when the two
// do not touch the same lines, and asks which side to keep when they do.
// The saved file holds both sides' changes.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, tempDir } from "./driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const FILES = {
  "README.md": "# Handbook\n\nThe start.\n",
  "guide/edited.md": "# Edited\n\nThe quick brown fox jumps.\n\nA paragraph that stays.\n",
  "guide/grown.md": "# Grown\n\nThe first paragraph.\n",
  "shrunk.md": "# Shrunk\n\nKept paragraph.\n\nA paragraph to remove.\n",
  "untouched.md": "# Untouched\n\nSame as ever.\n",
  "merge.md": "# Merge\n\nFirst paragraph.\n\nMiddle.\n\nLast paragraph.\n",
  "clash.md": "# Clash\n\nLast paragraph.\n",
};
const REWRITTEN = {
  "guide/edited.md": "# Edited\n\nThe slow brown fox jumps.\n\nA paragraph that stays.\n",
  "guide/grown.md": "# Grown\n\nThe first paragraph.\n\n## Added section\n\nWith new text.\n",
  "shrunk.md": "# Shrunk\n\nKept paragraph.\n",
};

describe("changes on disk", () => {
  let app;
  let home;
  let projectDir;
  let registry;
  let projectId;

  const file = (rel) => path.join(projectDir, rel);
  const screenshot = async (name) => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(300);
    await app.screenshot(`/tmp/scrivlet-changes-${name}.png`);
  };
  const startApp = async (shown) => {
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
    await app.waitPath(`/docs/${shown}`);
  };
  /** Opens a document from the tree and waits until it is shown. */
  const open = async (rel) => {
    const row = `[data-file-path="${rel}"]`;
    await app.waitFor((s) => document.querySelector(s), { args: [row], message: `${rel} in the tree` });
    await app.click(row);
    await app.waitPath(`/docs/${rel}`);
    await app.waitFor(() => document.querySelector(".markdown-reading-document") && !document.querySelector(".markdown-spinner"), {
      message: `${rel} to be shown`,
    });
  };
  /** Waits until the store keeps `text` as the document's last-read version. */
  const waitRead = async (rel, text) => {
    for (let end = Date.now() + 15000; ; await sleep(100)) {
      const answer = await app.invoke("read_last_read", { projectId, path: rel });
      assert.equal(answer.ok, true, JSON.stringify(answer.error));
      if (answer.value?.content === text) return;
      if (Date.now() > end) assert.equal(answer.value?.content, text, `the last-read version of ${rel}`);
    }
  };
  /** The paths whose tree rows carry the change mark, as the tree shows them. */
  const markedRows = () =>
    app.exec(() => [...document.querySelectorAll(".markdown-tree-file")].filter((r) => r.querySelector(".markdown-tree-changed")).map((r) => r.dataset.filePath).sort());
  const barText = () => app.exec(() => document.querySelector(".markdown-changed-bar")?.textContent ?? null);
  /** Starts editing and types `text` at the end of the document; answers the editor's text. */
  const editAndType = async (text) => {
    await app.clickButton("Edit Markdown");
    await app.waitFor(() => {
      document.querySelector(".markdown-editor-textarea")?.focus();
      return document.activeElement?.classList.contains("markdown-editor-textarea");
    });
    await app.pressKeys("\uE009", "\uE010"); // Ctrl+End
    await app.type(".markdown-editor-textarea", text);
    await app.waitFor(() => document.querySelector(".markdown-unsaved-badge")?.textContent === "Unsaved");
    return app.editorText();
  };
  const save = async (rel, expected) => {
    await app.exec(() => document.querySelector(".markdown-editor-textarea").focus());
    await app.pressKeys("\uE009", "s");
    for (let end = Date.now() + 15000; readFileSync(file(rel), "utf8") !== expected; await sleep(100)) {
      if (Date.now() > end) assert.equal(readFileSync(file(rel), "utf8"), expected, `${rel} on disk`);
    }
    await app.waitFor(() => !document.querySelector(".markdown-editor"), { message: "the editor to close after saving" });
  };

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "handbook");
    for (const [rel, text] of Object.entries(FILES)) {
      mkdirSync(path.dirname(file(rel)), { recursive: true });
      writeFileSync(file(rel), text);
    }
    registry = path.join(home, "projects.json");
    projectId = createProject(registry, "Handbook", projectDir).id;
    await startApp("README.md");
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("marks the documents rewritten while the app was closed, and shows what changed in them", async () => {
    // A project seen for the first time has nothing marked.
    await app.waitFor(() => document.querySelector('[data-file-path="merge.md"]'), { message: "the tree" });
    assert.deepEqual((await app.invoke("list_changed_documents", { projectId })).value.documents, []);
    for (const rel of Object.keys(REWRITTEN)) {
      await open(rel);
      await waitRead(rel, FILES[rel]);
    }
    await app.stop();
    app = null;
    for (const [rel, text] of Object.entries(REWRITTEN)) writeFileSync(file(rel), text);

    await startApp("shrunk.md");
    const rewritten = Object.keys(REWRITTEN).sort();
    await app.waitFor((n) => document.querySelectorAll(".markdown-tree-changed").length === n, { args: [rewritten.length], message: "the marks" });
    // The open document shows the bar rather than clearing its mark.
    await app.waitFor(() => document.querySelector(".markdown-changed-bar"), { message: "the bar" });
    assert.deepEqual(await markedRows(), rewritten);
    assert.equal(await barText(), "Changed on disk since you last read itShow changesMark as read");

    // The filter lists them alone, newest change first.
    const changed = await app.invoke("list_changed_documents", { projectId });
    assert.deepEqual(changed.value.documents.map((d) => d.path).sort(), rewritten);
    await app.clickButton("Changed");
    await app.waitFor(() => document.querySelector('[role="tree"]')?.getAttribute("aria-label")?.startsWith("Changed"));
    assert.deepEqual(
      await app.exec(() => [...document.querySelectorAll(".markdown-tree-file")].map((r) => r.dataset.filePath)),
      changed.value.documents.map((d) => d.path),
    );
    await app.clickButton("Changed");

    // The removed paragraph, struck through; then the source side by side.
    await app.clickButton("Show changes");
    await app.waitFor(() => document.querySelector(".changes-removed"), { message: "the rendered changes" });
    assert.equal(
      await app.exec(() => document.querySelector(".changes-removed").textContent.replace(/\s+/g, " ").trim()),
      "Removed: A paragraph to remove.",
    );
    assert.equal(await app.exec(() => document.querySelector(".markdown-reading-document .changes-same").textContent.includes("Kept paragraph.")), true);
    await app.clickButton("Source");
    await app.waitFor(() => document.querySelectorAll(".cm-mergeView .cm-editor").length === 2, { message: "the source diff" });
    assert.match(
      await app.exec(() => [...document.querySelectorAll(".cm-merge-a .cm-changedLine")].map((l) => l.textContent).join("|")),
      /A paragraph to remove\./,
    );
    assert.equal(await app.exec(() => document.querySelectorAll(".cm-merge-b .cm-changedLine").length), 0);
    for (const theme of ["light", "vintage", "mediterranean", "dark"]) {
      await app.click(`[data-theme-value="${theme}"]`);
      await screenshot(`source-${theme}`);
    }
    await app.clickButton("Rendered");
    await app.waitFor(() => document.querySelector(".changes-removed"));

    // Not read yet: the earlier version stays the read one until "Mark as read".
    await waitRead("shrunk.md", FILES["shrunk.md"]);
    await app.clickButton("Mark as read");
    await waitRead("shrunk.md", REWRITTEN["shrunk.md"]);
    assert.equal(await barText(), null);
    await app.waitFor(() => !document.querySelector('[data-file-path="shrunk.md"] .markdown-tree-changed'), { message: "the mark to clear" });

    // An edited paragraph, word by word, by keyboard.
    await open("guide/edited.md");
    await app.waitFor(() => document.querySelector(".markdown-changed-bar"), { message: "the bar" });
    await app.exec(() => [...document.querySelectorAll(".markdown-changed-bar button")].find((b) => b.textContent === "Show changes").focus());
    await app.pressKeys("\uE007"); // Enter
    await app.waitFor(() => document.querySelector(".changes-edited"), { message: "the edited paragraph" });
    assert.deepEqual(
      await app.exec(() => [...document.querySelectorAll(".changes-edited del, .changes-edited ins")].map((e) => `${e.localName}:${e.textContent}`)),
      ["del:quick", "ins:slow"],
    );
    for (const theme of ["light", "vintage", "mediterranean", "dark"]) {
      await app.click(`[data-theme-value="${theme}"]`);
      await screenshot(`rendered-${theme}`);
    }

    // Leaving a document reads the version it showed.
    await open("guide/grown.md");
    await waitRead("guide/edited.md", REWRITTEN["guide/edited.md"]);
    await app.clickButton("Show changes");
    await app.waitFor(() => document.querySelector(".changes-inserted"), { message: "the inserted section" });
    assert.match(await app.exec(() => document.querySelector(".changes-inserted h2")?.textContent ?? ""), /Added section/);
    await app.clickButton("Mark as read");
    await app.waitFor(() => document.querySelectorAll(".markdown-tree-changed").length === 0, { message: "every mark cleared" });
  });

  it("shows a rewrite made while the document is read", async () => {
    await open("untouched.md");
    await waitRead("untouched.md", FILES["untouched.md"]);
    writeFileSync(file("untouched.md"), "# Untouched\n\nSame as ever, almost.\n");
    await app.waitFor(() => document.querySelector(".markdown-changed-bar"), { message: "the bar" });
    assert.equal(await barText(), "Changed on disk while you were reading itShow changesMark as read");
    await app.clickButton("Show changes");
    await app.waitFor(() => document.querySelector(".changes-edited ins")?.textContent.includes("almost"), { message: "the word diff" });
    await app.clickButton("Mark as read");
    await waitRead("untouched.md", "# Untouched\n\nSame as ever, almost.\n");
  });

  it("merges a rewrite into unsaved edits that do not touch it, and the save holds both", async () => {
    await open("merge.md");
    const mine = await editAndType(" Mine.");
    const theirs = FILES["merge.md"].replace("First paragraph.", "First paragraph, by a tool.");
    writeFileSync(file("merge.md"), theirs);
    await app.waitFor(() => document.querySelector(".markdown-merge-notice"), { message: "the merge notice" });
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), false);
    const merged = mine.replace("First paragraph.", "First paragraph, by a tool.");
    assert.equal(await app.editorText(), merged);
    // The merge stays a draft until it is saved.
    for (let end = Date.now() + 15000; ; await sleep(100)) {
      const kept = (await app.invoke("read_draft", { projectId, path: "merge.md" })).value;
      if (kept?.content === merged) break;
      assert.ok(Date.now() < end, "the merge kept as a draft");
    }
    await screenshot("merged");
    await save("merge.md", merged);
    assert.match(readFileSync(file("merge.md"), "utf8"), /by a tool\.[\s\S]* Mine\.$/);
  });

  it("asks which side to keep where a rewrite and the edits touch the same lines", async () => {
    await open("clash.md");
    await editAndType(" Mine.");
    writeFileSync(file("clash.md"), "# Clash\n\nLast paragraph, by a tool.\n");
    await app.waitFor(() => document.querySelector(".merge-conflict"), { message: "the conflict" });
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), true);
    assert.deepEqual(
      await app.exec(() => [...document.querySelectorAll(".merge-side pre")].map((p) => p.textContent)),
      ["Last paragraph.\n Mine.", "Last paragraph, by a tool."],
    );
    assert.equal(await app.exec(() => document.querySelector(".merge-apply").disabled), true);
    for (const theme of ["light", "vintage", "mediterranean", "dark"]) {
      await app.click(`[data-theme-value="${theme}"]`);
      await screenshot(`conflict-${theme}`);
    }
    await app.clickButton("Keep both");
    await app.clickButton("Use the merged text");
    // Typed on the last, empty line, the edits end without a line break, and so does the merge.
    const merged = "# Clash\n\nLast paragraph.\n Mine.\nLast paragraph, by a tool.";
    await app.waitFor((t) => {
      const lines = [...document.querySelectorAll(".markdown-editor-textarea .cm-line")].map((l) => l.textContent);
      return lines.join("\n") === t;
    }, { args: [merged], message: "the merged text in the editor" });
    await save("clash.md", merged);
  });
});
