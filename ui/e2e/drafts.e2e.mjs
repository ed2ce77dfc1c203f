// Unsaved edits are never lost, end to end: every way of leaving a document
// while editing (another page, another project, Cancel, the file deleted on
// disk, a save that fails, the app killed) keeps the draft, and opening the
// document again offers it back with its exact text. Restoring and saving
// writes it byte for byte; a discarded draft never comes back.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, tempDir } from "./driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const FILES = {
  "README.md": "# Handbook\n\nThe start.\n",
  "leave.md": "# Leave\n\nCafé ✓ — the first line.\n",
  "cancel.md": "# Cancel\n\nWritten on disk.\n",
  "discard.md": "# Discard\n\nOn disk.\n",
  "deleted.md": "# Deleted\n\nStill here.\n",
  "rewritten.md": "# Rewritten\n\nThe first version.\n",
  "fail/doc.md": "# Failing\n\nIn a folder.\n",
  "crash.md": "# Crash\n\nBefore the crash.\n",
};

describe("unsaved drafts", () => {
  let app;
  let home;
  let projectDir;
  let registry;
  const ids = {};

  const file = (rel) => path.join(projectDir, rel);
  const screenshot = async (name) => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(300);
    await app.screenshot(`/tmp/scrivlet-drafts-${name}.png`);
  };
  /** The draft the store keeps of a document, as the host answers it (null: none). */
  const keptDraft = async (rel) => {
    const answer = await app.invoke("read_draft", { projectId: ids.Handbook, path: rel });
    assert.equal(answer.ok, true, JSON.stringify(answer.error));
    return answer.value;
  };
  /** Waits until the store holds `text` as the document's draft (typing has paused long enough). */
  const waitKept = async (rel, text) => {
    for (let end = Date.now() + 15000; ; await sleep(100)) {
      const kept = await keptDraft(rel);
      if (kept?.content === text) return kept;
      if (Date.now() > end) assert.equal(kept?.content, text, `the kept draft of ${rel}`);
    }
  };
  /** Waits until the store holds no draft of the document. */
  const waitGone = async (rel, why) => {
    for (let end = Date.now() + 15000; (await keptDraft(rel)) !== null; await sleep(100)) {
      assert.ok(Date.now() < end, why);
    }
  };
  /** Waits for the next dialog after `count` recorded ones, and gives it. */
  const nextDialog = async (count) => {
    for (let end = Date.now() + 15000; ; await sleep(100)) {
      const all = await app.dialogs();
      if (all.length > count) return all[count];
      if (Date.now() > end) throw new Error("no dialog was asked");
    }
  };

  /** Opens a document from the tree and waits until it is read, with its kept draft looked for. */
  const open = async (rel) => {
    const row = `[data-file-path="${rel}"]`;
    await app.waitFor((s) => document.querySelector(s), { args: [row], message: `${rel} in the tree` });
    await app.click(row);
    await app.waitPath(`/docs/${rel}`);
    await app.waitFor(
      () =>
        document.querySelector(".markdown-reading-document") &&
        (document.querySelector(".markdown-draft-notice") ||
          !document.querySelector(".markdown-edit-button")?.disabled),
      { message: `${rel} to be shown` },
    );
  };
  /** Starts editing the open document and types `text` at its end; answers the editor's text. */
  const editAndType = async (text) => {
    await app.clickButton("Edit Markdown");
    return typeAtEnd(text);
  };
  /** Types `text` at the end of the editor's text; answers the editor's text. */
  const typeAtEnd = async (text) => {
    await app.waitFor(() => {
      document.querySelector(".markdown-editor-textarea")?.focus();
      return document.activeElement?.classList.contains("markdown-editor-textarea");
    });
    await app.pressKeys("\uE009", "\uE010"); // Ctrl+End
    await app.type(".markdown-editor-textarea", text);
    await app.waitFor(() => document.querySelector(".markdown-unsaved-badge")?.textContent === "Unsaved");
    return app.editorText();
  };
  const noticeText = () => app.exec(() => document.querySelector(".markdown-draft-notice")?.textContent ?? null);
  /** Sees the notice of the open document's draft, restores it, and answers the editor's text. */
  const restoreOffered = async () => {
    await app.waitFor(() => document.querySelector(".markdown-draft-notice"), { message: "the draft notice" });
    assert.match(await noticeText(), /^Unsaved draft from \w{3} \d{1,2}, \d{4}, \d{1,2}:\d{2}\s[AP]MRestore draftDiscard draft$/);
    assert.equal(await app.exec(() => document.querySelector(".markdown-draft-notice").getAttribute("role")), "status");
    assert.equal(await app.exec(() => document.querySelector(".markdown-edit-button").disabled), true, "editing waits for the draft");
    await app.clickButton("Restore draft");
    await app.waitFor(() => document.querySelector(".markdown-editor-textarea .cm-line"), { message: "the editor" });
    assert.equal(await app.exec(() => document.querySelector(".markdown-draft-notice")), null);
    return app.editorText();
  };
  /** The open document is shown without an offered draft, and can be edited. */
  const assertNoOffer = async () => {
    await app.waitFor(() => document.querySelector(".markdown-reading-document") && !document.querySelector(".markdown-edit-button").disabled);
    assert.equal(await noticeText(), null);
  };
  const selectProject = (id) => app.click(`select[aria-label="Select active project"] option[value="${id}"]`);
  /** Starts the app; it opens the project's document last shown (none at first: the readme). */
  const startApp = async (shown = "README.md") => {
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
    await app.waitPath(`/docs/${shown}`);
  };

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "handbook");
    for (const [rel, text] of Object.entries(FILES)) {
      mkdirSync(path.dirname(file(rel)), { recursive: true });
      writeFileSync(file(rel), text);
    }
    const secondDir = path.join(home, "second");
    mkdirSync(secondDir);
    writeFileSync(path.join(secondDir, "README.md"), "# Second\n");
    registry = path.join(home, "projects.json");
    for (const [name, folderPath] of [
      ["Handbook", projectDir],
      ["Second", secondDir],
    ]) {
      ids[name] = createProject(registry, name, folderPath).id;
    }
    await startApp();
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("asks before leaving the docs page or the project while editing, and offers the draft back", async () => {
    await open("leave.md");
    let draft = await editAndType(" Then Projects.");

    // Declining keeps the page and the edits.
    for (const leave of [
      () => app.click('.sidebar-link[href="/projects"]'),
      () => app.click('.sidebar-link[href="/graph/docs"]'),
      () => selectProject(ids.Second),
    ]) {
      const count = (await app.dialogs()).length;
      await app.answerDialogs(["cancel"]);
      await leave();
      const asked = await nextDialog(count);
      assert.deepEqual([asked.kind, asked.text, asked.answer], ["confirm", "Discard unsaved markdown changes?", "cancel"]);
      assert.equal(await app.exec(() => decodeURIComponent(location.pathname)), "/docs/leave.md");
      assert.equal(
        await app.exec(() => document.querySelector('select[aria-label="Select active project"]').value),
        ids.Handbook,
      );
      assert.equal(await app.editorText(), draft);
    }

    // Confirming leaves, and the draft is kept all the same.
    await app.answerDialogs(["ok"]);
    await app.click('.sidebar-link[href="/projects"]');
    await app.waitPath("/projects");
    await waitKept("leave.md", draft);
    await app.click('.sidebar-link[href="/docs"]');
    // The document last shown in the project opens again.
    await app.waitPath("/docs/leave.md");
    await open("leave.md");
    assert.equal(await restoreOffered(), draft);

    draft = await typeAtEnd(" Then the graph.");
    await app.answerDialogs(["ok"]);
    await app.click('.sidebar-link[href="/graph/docs"]');
    await app.waitPath("/graph/docs");
    await app.click('.sidebar-link[href="/docs"]');
    // The document last shown in the project opens again.
    await app.waitPath("/docs/leave.md");
    await open("leave.md");
    assert.equal(await restoreOffered(), draft);

    draft = await typeAtEnd(" Then another project.");
    await app.answerDialogs(["ok"]);
    await selectProject(ids.Second);
    await app.waitFor(() => document.querySelector(".markdown-reading-document h1")?.textContent === "Second");
    await selectProject(ids.Handbook);
    // The path of the other project's document names one here as well.
    await app.waitPath("/docs/README.md");
    await open("leave.md");
    assert.equal(await restoreOffered(), draft);
    assert.equal(readFileSync(file("leave.md"), "utf8"), FILES["leave.md"], "nothing was written to the document");
    await app.clickButton("Cancel");
  });

  it("keeps the edits that Cancel leaves, offers them on the document, and saves a restored draft byte for byte", async () => {
    await open("cancel.md");
    const draft = await editAndType(" Cancelled, not lost.");
    await app.clickButton("Cancel");
    await app.waitFor(() => !document.querySelector(".markdown-editor"));
    assert.equal(await app.exec(() => document.querySelector(".markdown-reading-document").textContent.includes("Cancelled")), false);
    await app.waitFor(() => document.querySelector(".markdown-draft-notice"), { message: "the draft notice" });
    for (const theme of ["light", "vintage", "mediterranean", "dark"]) {
      await app.click(`[data-theme-value="${theme}"]`);
      await screenshot(`notice-${theme}`);
    }

    // Through the keyboard: the notice's buttons take the focus.
    await app.exec(() => document.querySelector(".markdown-draft-restore").focus());
    await app.pressKeys("\uE007"); // Enter
    await app.waitFor(() => document.querySelector(".markdown-editor-textarea .cm-line"));
    assert.equal(await app.editorText(), draft);
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), false);

    await app.exec(() => document.querySelector(".markdown-editor-textarea").focus());
    await app.pressKeys("\uE009", "s");
    await app.waitFor(() => !document.querySelector(".markdown-editor"), { message: "the editor to close" });
    assert.deepEqual(readFileSync(file("cancel.md")), Buffer.from(draft, "utf8"));
    await waitGone("cancel.md", "saving removes the draft");
    await open("README.md");
    await open("cancel.md");
    await assertNoOffer();
  });

  it("never brings back a discarded draft", async () => {
    await open("discard.md");
    await editAndType(" Thrown away.");
    await app.clickButton("Cancel");
    await app.waitFor(() => document.querySelector(".markdown-draft-notice"));
    await app.clickButton("Discard draft");
    await app.waitFor(() => !document.querySelector(".markdown-draft-notice"));
    await assertNoOffer();
    await waitGone("discard.md", "discarding removes the draft");
    await open("README.md");
    await open("discard.md");
    await assertNoOffer();
    assert.equal(readFileSync(file("discard.md"), "utf8"), FILES["discard.md"]);
  });

  it("keeps the editor when the document is deleted on disk, and saving creates it again", async () => {
    await open("deleted.md");
    const draft = await editAndType(" Kept after the delete.");
    await waitKept("deleted.md", draft);
    rmSync(file("deleted.md"));
    await app.waitFor(() => document.querySelector(".markdown-deleted-banner"), { message: "the deleted notice" });
    assert.equal(
      await app.exec(() => document.querySelector(".markdown-deleted-banner").textContent),
      "This file was deleted on disk. Your edits are kept; saving creates it again.",
    );
    assert.equal(await app.exec(() => document.querySelector(".markdown-deleted-banner").getAttribute("role")), "alert");
    await app.waitFor(() => !document.querySelector('[data-file-path="deleted.md"]'));
    assert.equal(await app.exec(() => decodeURIComponent(location.pathname)), "/docs/deleted.md");
    assert.equal(await app.editorText(), draft);
    assert.equal((await keptDraft("deleted.md"))?.content, draft);
    await screenshot("deleted");

    await app.exec(() => document.querySelector(".markdown-editor-textarea").focus());
    await app.pressKeys("\uE009", "s");
    await app.waitFor(() => !document.querySelector(".markdown-editor"), { message: "the editor to close" });
    assert.deepEqual(readFileSync(file("deleted.md")), Buffer.from(draft, "utf8"));
    await app.waitFor(() => document.querySelector('[data-file-path="deleted.md"]'));
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-deleted-banner")), false);
  });

  it("keeps the draft when the document is deleted and written back, with the conflict banner when the text differs", async () => {
    await open("rewritten.md");
    const draft = await editAndType(" Mine.");
    await waitKept("rewritten.md", draft);

    // Written back as it was: the edits simply stay.
    rmSync(file("rewritten.md"));
    await app.waitFor(() => document.querySelector(".markdown-deleted-banner"), { message: "the deleted notice" });
    writeFileSync(file("rewritten.md"), FILES["rewritten.md"]);
    await app.waitFor(() => !document.querySelector(".markdown-deleted-banner") && document.querySelector('[data-file-path="rewritten.md"]'));
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), false);
    assert.equal(await app.editorText(), draft);

    // Written back by a tool with other text: the conflict banner.
    rmSync(file("rewritten.md"));
    await app.waitFor(() => document.querySelector(".markdown-deleted-banner"), { message: "the deleted notice" });
    const theirs = "# Rewritten\n\nBy a tool.\n";
    writeFileSync(file("rewritten.md"), theirs);
    await app.waitFor(() => document.querySelector(".markdown-conflict-banner"), { message: "the conflict banner" });
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-deleted-banner")), false);
    assert.equal(await app.editorText(), draft);

    // Cancel shows the disk version and keeps the draft; restored, it meets the change again.
    await app.clickButton("Cancel");
    await app.waitFor(() => document.querySelector(".markdown-reading-document")?.textContent.includes("By a tool."));
    assert.equal(await restoreOffered(), draft);
    await app.waitFor(() => document.querySelector(".markdown-conflict-banner"), { message: "the conflict banner on restore" });

    // Loading the version on disk drops the draft, once confirmed.
    await app.answerDialogs(["ok"]);
    await app.clickButton("Load version on disk");
    await app.waitFor(() => !document.querySelector(".markdown-editor"));
    await assertNoOffer();
    await waitGone("rewritten.md", "loading the version on disk removes the draft");
    assert.equal(readFileSync(file("rewritten.md"), "utf8"), theirs);
  });

  it("keeps the draft of a save that fails, and offers it when the document is opened again", async () => {
    await open("fail/doc.md");
    const draft = await editAndType(" Unsaveable.");
    await waitKept("fail/doc.md", draft);
    // A file in place of the document's folder refuses the save, even to root.
    rmSync(file("fail"), { recursive: true });
    writeFileSync(file("fail"), "not a folder\n");
    await app.exec(() => document.querySelector(".markdown-editor-textarea").focus());
    await app.pressKeys("\uE009", "s");
    await app.waitFor(() => document.querySelector(".markdown-error-line")?.textContent.startsWith("Save failed: "), {
      message: "the failed save",
    });
    assert.equal(await app.editorText(), draft);
    assert.equal((await keptDraft("fail/doc.md"))?.content, draft);

    // The folder comes back as it was; the page leaves the document and opens it again.
    rmSync(file("fail"));
    mkdirSync(file("fail"));
    writeFileSync(file("fail/doc.md"), FILES["fail/doc.md"]);
    await app.waitFor(() => document.querySelector('[data-file-path="fail/doc.md"]'));
    await app.answerDialogs(["ok"]);
    await open("README.md");
    await open("fail/doc.md");
    assert.equal(await restoreOffered(), draft);
    assert.equal(await app.exec(() => !!document.querySelector(".markdown-conflict-banner")), false);
    await app.clickButton("Cancel");
    await app.waitFor(() => document.querySelector(".markdown-draft-notice"));
  });

  it("offers the draft back after the app is killed while editing", async () => {
    await open("crash.md");
    const draft = await editAndType(" Typed before the crash.");
    await waitKept("crash.md", draft);
    await app.crash();
    await app.stop();

    await startApp("crash.md");
    await open("crash.md");
    assert.equal(await restoreOffered(), draft);
    // The drafts of before are there too; the discarded and the saved ones are not.
    await app.clickButton("Cancel");
    await open("fail/doc.md");
    await app.waitFor(() => document.querySelector(".markdown-draft-notice"));
    for (const rel of ["discard.md", "cancel.md"]) {
      await open(rel);
      await assertNoOffer();
    }
  });
});
