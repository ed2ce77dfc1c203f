// Export and print of the open document in the real app: Download HTML
// through the host's save dialog (answered by the test hook), a cancelled
// dialog, Print through the preview window, and the buttons' states.
// export-engines.e2e.mjs opens such files in real browsers.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, createProject, tempDir } from "./driver.mjs";
import { writeProject } from "./exportFixtures.mjs";


describe("export and print", () => {
  let app;
  let home;
  let projectDir;
  let exports;

  const notice = () => app.exec(() => document.querySelector(".markdown-export-notice")?.textContent ?? null);
  const errors = () =>
    app.exec(() => [...document.querySelectorAll(".markdown-error-line")].map((e) => e.textContent));
  const buttons = () =>
    app.exec(() =>
      [...document.querySelectorAll(".markdown-export-button")].map((b) => [b.textContent.trim(), b.disabled]),
    );
  const open = async (rel, heading) => {
    await app.waitFor((r) => !!document.querySelector(`[data-file-path="${r}"]`), { args: [rel] });
    await app.click(`[data-file-path="${rel}"]`);
    await app.waitFor(
      (t) => document.querySelector(".markdown-reading-document h1")?.textContent === t,
      { args: [heading], message: `the heading ${heading}` },
    );
    await app.waitFor(() => [...document.querySelectorAll(".markdown-export-button")].every((b) => !b.disabled), {
      message: "the export buttons enabled",
    });
  };
  const idle = () =>
    app.waitFor(
      () =>
        [...document.querySelectorAll(".markdown-export-button")].map((b) => b.textContent.trim()).join() ===
        "Download HTML,Print / Save as PDF",
      { timeout: 30000, message: "the export to end" },
    );

  before(async () => {
    home = tempDir();
    projectDir = writeProject(path.join(home, "project"));
    exports = path.join(home, "exports");
    mkdirSync(exports);
    const registry = path.join(home, "projects.json");
    createProject(registry, "Exports", projectDir);
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1500, height: 950 });
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("saves a document without diagrams or images without loading a diagram library", async () => {
    // The app opens this document first: nothing has drawn a diagram yet.
    await open("about.md", "About");
    const target = path.join(exports, "about.html");
    await app.answerDialogs([target]);
    await app.clickButton("Download HTML");
    await app.waitFor((t) => document.querySelector(".markdown-export-notice")?.textContent === t, {
      args: [`Saved to ${target}`],
      timeout: 30000,
    });
    const loaded = await app.exec(() => ({
      mermaid: performance.getEntriesByType("resource").some((e) => /mermaid/i.test(e.name)),
      drawio: !!document.querySelector("script[data-drawio-viewer]"),
    }));
    assert.deepEqual(loaded, { mermaid: false, drawio: false });
    const html = readFileSync(target, "utf8");
    assert.match(html, /<title>about<\/title>/);
    assert.match(html, /<span class="export-map-count">2 headings<\/span>/);
  });

  it("leaves the notice of an export with its document", async () => {
    assert.match(await notice(), /^Saved to /);
    await open("guide.md", "Guide");
    assert.equal(await notice(), null);
  });

  it("writes the whole document through the save dialog and says where", async () => {
    const target = path.join(exports, "guide.html");
    await app.answerDialogs([target]);
    await app.clickButton("Download HTML");
    // The running button says so, and the other one waits.
    await app.waitState(
      () => [...document.querySelectorAll(".markdown-export-button")].map((b) => b.disabled),
      [true, true],
    );
    await app.waitFor((t) => document.querySelector(".markdown-export-notice")?.textContent === t, {
      args: [`Saved to ${target}`],
      timeout: 30000,
    });
    await idle();
    const dialog = (await app.dialogs()).at(-1);
    assert.deepEqual([dialog.kind, dialog.title, dialog.text], ["save", "Save HTML export", "guide.html"]);
    assert.deepEqual(await errors(), []);

    const html = readFileSync(target, "utf8");
    assert.match(html, /<meta http-equiv="Content-Security-Policy" content="default-src &#39;none&#39;/);
    assert.equal(html.includes("project-asset://"), false, "every image is embedded");
    const images = html.match(/src="data:image\/png;base64,[^"]+"/g) ?? [];
    assert.equal(images.length, 2, "the image is embedded at both places");
    assert.match(html, /id="mermaid-export-1"/, "the second Mermaid block is drawn");
    assert.match(html, /Mermaid diagram unavailable: /, "the first shows its error");
    assert.match(html, /data-drawio-state="ready"/, "the draw.io block is drawn");
    assert.match(html, /data-flow-play-order="\[&quot;Start&quot;/, "the flow is drawn");
    assert.match(html, /class="hljs-keyword"/, "code keeps its colours");
  });

  it("shows nothing when the save dialog is cancelled", async () => {
    await app.answerDialogs([""]);
    const before = (await app.dialogs()).length;
    await app.clickButton("Download HTML");
    await app.waitFor((n) => window.__scrivletTest.dialogs().then((d) => d.length > n), { args: [before] });
    await idle();
    assert.equal(await notice(), null);
    assert.deepEqual(await errors(), []);
  });

  it("refuses an upload that does not come from the bridge, before any dialog", async () => {
    const before = (await app.dialogs()).length;
    const answers = await app.execAsync(async () => {
      const url = "/__bridge/upload/save_export_html?" + encodeURIComponent(JSON.stringify({ fileName: "forged.html" }));
      const post = (headers) =>
        fetch(url, { method: "POST", headers, body: "<p>forged</p>" }).then(async (r) => [r.status, await r.text()]);
      return [await post({}), await post({ "X-Scrivlet-Token": "guessed" })];
    });
    assert.deepEqual(answers.value, [
      [403, "Not allowed"],
      [403, "Not allowed"],
    ]);
    assert.equal((await app.dialogs()).length, before, "no save dialog was shown");
  });

  it("prints through the host's preview window", async () => {
    await app.clickButton("Print / Save as PDF");
    await idle();
    const print = await app.waitFor(
      () => window.__scrivletTest.windows().then((w) => w.find((x) => x.label.startsWith("print-")) ?? null),
      { message: "a print window" },
    );
    assert.equal(print.title, "guide — Print");
    await app.waitFor((label) => window.__scrivletTest.printed().then((p) => p.includes(label)), {
      args: [print.label],
      message: "printing asked for once the page loaded",
    });
    assert.deepEqual(await errors(), []);
    await app.execAsync((label) => window.__scrivletTest.closeWindow(label), print.label);
    await app.waitFor(
      () => window.__scrivletTest.windows().then((w) => w.every((x) => !x.label.startsWith("print-"))),
      { message: "the print window closed" },
    );
  });

  it("offers the export buttons only while reading a loaded document", async () => {
    await app.clickButton("Edit Markdown");
    await app.waitFor(() => !!document.querySelector(".markdown-editor-textarea"));
    assert.deepEqual(await buttons(), [
      ["Download HTML", true],
      ["Print / Save as PDF", true],
    ]);
    await app.clickButton("Cancel");
    await app.waitFor(() => [...document.querySelectorAll(".markdown-export-button")].every((b) => !b.disabled));
  });
});
