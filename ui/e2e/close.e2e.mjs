// Closing and quitting end to end, with unsaved edits in the editor: every
// way out asks the page's leave question first, and the person can stay.
//
// WebKit answers a page's leave question by itself while a WebDriver session
// drives it, so each test sets the page up over WebDriver, then lets the app
// run on its own and goes on as a person would: keys and the window
// manager's close through the X display, the file on disk, the process.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { afterEach, describe, it } from "node:test";

import { App, cleanup, createProject, pressKeysIn as press, tempDir, xwindows } from "./driver.mjs";

const README = "# Handbook\n\nThe first words.\n";
const TYPED = "Typed here.";
const QUESTION = "Leave without saving?";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Whether process `pid` still runs (a zombie has ended). */
function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return false;
  }
}

/** Starts the app on a project whose one document it shows. */
async function startApp() {
  const home = tempDir();
  const projectDir = path.join(home, "handbook");
  mkdirSync(projectDir);
  writeFileSync(path.join(projectDir, "README.md"), README);
  const registry = path.join(home, "projects.json");
  createProject(registry, "Handbook", projectDir);
  const app = await App.start({ registry, dataHome: home });
  await app.waitFor(() => document.querySelector(".markdown-reading-document h1")?.textContent === "Handbook");
  const windows = (await app.execAsync(() => window.__scrivletTest.windows())).value;
  const xid = String(windows.find((w) => w.label === "main").xid);
  return { app, home, readme: path.join(projectDir, "README.md"), xid };
}

/** Whether the page's leave guard is `up`: when up, it holds back a before-unload event. */
const guardIs = (up) => {
  const event = new Event("beforeunload", { cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented === up;
};

/** Opens the editor and types into the document over WebDriver; returns the editor's text. */
async function typeUnsaved(app) {
  await app.exec(() =>
    [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Edit Markdown").click(),
  );
  await app.waitFor(() => document.activeElement?.classList.contains("markdown-editor-textarea"));
  await app.type(".markdown-editor-textarea", TYPED);
  await app.waitFor(() => document.querySelector(".markdown-unsaved-badge")?.textContent === "Unsaved");
  await app.waitFor(guardIs, { args: [true], message: "the leave guard up" });
  const text = await app.exec(() =>
    [...document.querySelectorAll(".markdown-editor-textarea .cm-line")].map((line) => line.textContent).join("\n"),
  );
  assert.ok(text.includes(TYPED) && text !== README);
  return text;
}

/** Waits for the leave question and returns its window; it must be the only one. */
async function question(pid) {
  for (let i = 0; i < 300; i++) {
    assert.ok(isRunning(pid), "the app ended without asking");
    const shown = xwindows("find", QUESTION).split("\n").filter(Boolean);
    if (shown.length > 0) {
      assert.equal(shown.length, 1, "one leave question");
      return shown[0];
    }
    await sleep(100);
  }
  assert.fail("the leave question did not show");
}

/** Waits until no leave question is on screen, so that the next one found is a new one. */
async function questionGone() {
  for (let i = 0; i < 300; i++) {
    if (!xwindows("find", QUESTION).trim()) return;
    await sleep(100);
  }
  assert.fail("the leave question stayed after its answer");
}

async function waitFile(file, text) {
  for (let end = Date.now() + 15000; Date.now() < end && readFileSync(file, "utf8") !== text; ) await sleep(100);
  assert.equal(readFileSync(file, "utf8"), text);
}

const WAYS = [
  ["the window manager's close", (xid) => xwindows("close", xid)],
  ["Close Window (Ctrl+W)", (xid) => press(xid, "ctrl+w")],
  ["Quit (Ctrl+Q)", (xid) => press(xid, "ctrl+q")],
];

describe("closing with unsaved edits", () => {
  let started;

  afterEach(async () => {
    await started?.app.stop();
    if (started) cleanup(started.home);
    started = undefined;
  });

  for (const [way, close] of WAYS) {
    it(`${way} asks first: Cancel keeps the window and the edits, OK leaves without saving`, async () => {
      started = await startApp();
      const { app, xid, readme } = started;
      await typeUnsaved(app);
      const pid = await app.detach();

      close(xid);
      press(await question(pid), "Escape");
      await questionGone();
      // The page asks again only while it still holds the edits.
      close(xid);
      press(await question(pid), "Return");
      await app.waitExit(pid);
      assert.equal(readFileSync(readme, "utf8"), README, "leaving saves nothing");
    });
  }

  it("closes at once without unsaved edits", async () => {
    started = await startApp();
    const { app, xid, readme } = started;
    const edited = await typeUnsaved(app);
    await app.request("POST", "/actions", {
      actions: [
        {
          type: "key",
          id: "keyboard",
          actions: [
            { type: "keyDown", value: "\uE009" },
            { type: "keyDown", value: "s" },
            { type: "keyUp", value: "s" },
            { type: "keyUp", value: "\uE009" },
          ],
        },
      ],
    });
    await app.waitFor(() => !document.querySelector(".markdown-editor"), { message: "the editor to close on saving" });
    assert.equal(readFileSync(readme, "utf8"), edited);
    await app.waitFor(guardIs, { args: [false], message: "the leave guard down" });
    const pid = await app.detach();

    // A question here would keep the app open.
    press(xid, "ctrl+q");
    await app.waitExit(pid);
  });

  it("asks once while its question is up, however often leaving is asked for again", async () => {
    started = await startApp();
    const { app, xid, readme } = started;
    const edited = await typeUnsaved(app);
    const pid = await app.detach();

    press(xid, "ctrl+q");
    const shown = await question(pid);
    xwindows("close", xid);
    press(xid, "ctrl+w");
    press(xid, "ctrl+q");
    assert.deepEqual(xwindows("find", QUESTION).split("\n").filter(Boolean), [shown]);
    press(shown, "Escape");
    await questionGone();

    // The edits are all there: saving writes them. Had a second question come
    // up, it would take these keys instead.
    press(xid, "ctrl+s");
    await waitFile(readme, edited);
    press(xid, "ctrl+q");
    await app.waitExit(pid);
  });
});
