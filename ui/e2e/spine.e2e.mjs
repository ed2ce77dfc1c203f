// The desktop app end to end: its page, the IPC channel, the policy that
// guards the page, navigation and native dialogs.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, APP_URL, cleanup, createProject, pressKeysIn, tempDir, xdotool, xwindows } from "./driver.mjs";

describe("desktop app", () => {
  let app;
  let home;
  let projectDir;

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "handbook");
    mkdirSync(path.join(projectDir, "img"), { recursive: true });
    // A 1×1 PNG.
    writeFileSync(
      path.join(projectDir, "img", "dot.png"),
      Buffer.from(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
        "base64",
      ),
    );
    writeFileSync(path.join(home, "outside.png"), "not for the page");
    // The deep route below names a real document, so the workspace keeps it.
    mkdirSync(path.join(projectDir, "guide"));
    writeFileSync(path.join(projectDir, "guide", "intro.md"), "# Intro\n");
    const registry = path.join(home, "projects.json");
    // Registered through the command-line mode, before the app starts.
    createProject(registry, "Handbook", projectDir);
    app = await App.start({ registry, dataHome: home });
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("serves its page from the app's scheme and survives a reload on a deep route", async () => {
    assert.equal(await app.title(), "SCRIVLET Dashboard");
    assert.ok((await app.url()).startsWith(APP_URL));
    await app.waitFor(() => document.getElementById("root")?.childElementCount > 0);

    await app.navigate(`${APP_URL}docs/guide/intro.md`);
    await app.waitFor(() => document.getElementById("root")?.childElementCount > 0);
    assert.equal(await app.url(), `${APP_URL}docs/guide/intro.md`);
    assert.equal(await app.title(), "SCRIVLET Dashboard");
    assert.equal(await app.exec(() => location.pathname), "/docs/guide/intro.md");
  });

  it("round-trips list_projects and shows the registered project", async () => {
    const reply = await app.invoke("list_projects");
    assert.equal(reply.ok, true);
    assert.deepEqual(
      reply.value.projects.map((p) => [p.name, p.folderPath]),
      [["Handbook", projectDir]],
    );
    await app.waitFor(() => document.body.textContent.includes("Handbook"));
  });

  it("rejects with the envelope, the exact argument text, or the unknown-command text", async () => {
    const missing = await app.invoke("update_project", { id: "nope", input: {} });
    assert.deepEqual(missing, { ok: false, error: { error: "Project not found: nope", status: 404 } });

    const wrongType = await app.invoke("set_unsaved_changes", { unsaved: "true" });
    assert.equal(wrongType.ok, false);
    assert.equal(typeof wrongType.error, "string");
    assert.match(wrongType.error, /^invalid args `unsaved` for command `set_unsaved_changes`: /);

    const absent = await app.invoke("read_markdown_file", {});
    assert.equal(
      absent.error,
      "invalid args `path` for command `read_markdown_file`: command read_markdown_file missing required key path",
    );

    const unknown = await app.invoke("no_such_command", {});
    assert.equal(unknown.ok, false);
    assert.match(String(unknown.error), /no_such_command/);
  });

  it("answers async commands from the worker pool", async () => {
    const { value: replies } = await app.execAsync(() =>
      Promise.allSettled([
        window.__scrivlet.invoke("resolve_code_refs", { projectId: "x" }),
        window.__scrivlet.invoke("list_projects"),
      ]),
    );
    assert.deepEqual(replies[0], {
      status: "rejected",
      reason: { error: "Request body must include a refs array", status: 400 },
    });
    assert.equal(replies[1].status, "fulfilled");
  });

  it("loads project files through project-asset, in parallel, and nothing outside", async () => {
    const loads = await app.execAsync((id) => {
      const load = (rel) =>
        new Promise((resolve) => {
          const img = new Image();
          img.onload = () => resolve(img.naturalWidth);
          img.onerror = () => resolve("error");
          img.src = "project-asset://localhost/" + encodeURIComponent(`${id}/${rel}`);
        });
      return Promise.all([load("img/dot.png"), load("img/dot.png"), load("../outside.png"), load("img/none.png")]);
    }, (await app.invoke("list_projects")).value.projects[0].id);
    assert.deepEqual(loads.value, [1, 1, "error", "error"]);
  });

  it("blocks inline script through the content-security policy", async () => {
    const result = await app.execAsync(
      () =>
        new Promise((resolve) => {
          document.addEventListener("securitypolicyviolation", (e) => resolve({ directive: e.effectiveDirective, ran: !!window.__inlineRan }), {
            once: true,
          });
          const script = document.createElement("script");
          script.textContent = "window.__inlineRan = true;";
          document.body.appendChild(script);
          setTimeout(() => resolve({ directive: null, ran: !!window.__inlineRan }), 2000);
        }),
    );
    assert.deepEqual(result.value, { directive: "script-src-elem", ran: false });
  });

  it("refuses IPC from frames that did not get the bridge", async () => {
    const result = await app.execAsync(() => {
      const frame = document.createElement("iframe");
      document.body.appendChild(frame);
      const channel = frame.contentWindow.webkit.messageHandlers.scrivlet;
      return channel
        .postMessage(JSON.stringify({ cmd: "list_projects", args: {} }))
        .then(
          () => "answered",
          (e) => String(e.message ?? e),
        )
        .finally(() => frame.remove());
    });
    assert.equal(result.value, "Not allowed");
  });

  it("keeps the window on the app when the page navigates away", async () => {
    await app.exec(() => {
      location.href = "https://example.com/elsewhere";
    });
    await app.waitFor(
      () => window.__scrivletTest.openedUrls().then((u) => u.includes("https://example.com/elsewhere")),
      { message: "the outside URL handed to the desktop" },
    );
    await app.exec(() => {
      location.href = "file:///etc/passwd";
    });
    await new Promise((r) => setTimeout(r, 500));
    assert.ok((await app.url()).startsWith(APP_URL));
    const opened = await app.execAsync(() => window.__scrivletTest.openedUrls());
    assert.deepEqual(opened.value, ["https://example.com/elsewhere"]);
  });

  it("delivers host events to the page's listeners", async () => {
    await app.execAsync(() =>
      window.__scrivlet.listen("menu-action", (payload) => {
        window.__heard = payload;
      }),
    );
    await app.execAsync(() => window.__scrivletTest.emit("menu-action", "reload"));
    await app.waitFor(() => window.__heard === "reload");
  });

  it("has the application menu, whose own items reach the page or show the shortcuts", async () => {
    const menu = (await app.execAsync(() => window.__scrivletTest.menu())).value;
    assert.deepEqual(
      menu.map((m) => m.title),
      ["Scrivlet", "File", "Edit", "View", "Window", "Help"],
    );
    assert.deepEqual(menu[0].items, ["About Scrivlet", "Check for Updates…", "-", "Quit"]);
    assert.deepEqual(menu[3].items, ["Reload", "Quick Search…", "-", "Toggle Fullscreen"]);

    await app.execAsync(() =>
      window.__scrivlet.listen("menu-action", (payload) => {
        (window.__menuActions ??= []).push(payload);
      }),
    );
    // The accelerator, pressed in the real window.
    const [main] = xdotool("search", "--onlyvisible", "--name", "^Scrivlet$").trim().split("\n");
    xdotool("windowfocus", "--sync", main);
    xdotool("key", "--window", main, "ctrl+k");
    await app.waitFor(() => window.__menuActions?.includes("quick-search"), {
      message: "quick-search from Ctrl+K",
    });
    // New Project opens the folder picker, which the person cancels: a picker
    // left open would hold every window of the app until the end.
    await app.execAsync(() => window.__scrivletTest.answerDialogs([""]));
    await app.execAsync(() => window.__scrivletTest.activateMenuItem("new-project"));
    await app.waitFor(() => window.__menuActions?.includes("new-project"));
    await app.waitFor(() =>
      window.__scrivletTest
        .dialogs()
        .then((all) => all.some((d) => d.kind === "folder" && d.title === "Choose a project folder" && d.answer === "")),
    );

    await app.execAsync(() => window.__scrivletTest.answerDialogs(["ok"]));
    await app.execAsync(() => window.__scrivletTest.activateMenuItem("keyboard-shortcuts"));
    const shown = (await app.execAsync(() => window.__scrivletTest.dialogs())).value.at(-1);
    assert.equal(shown.title, "Keyboard Shortcuts");
    assert.equal(shown.text.split("\n").length, 6);
    assert.equal(shown.text.split("\n")[2], "Quick Search — Ctrl+K");
  });

  it("turns alert and confirm into native dialogs, confirm as a promise", async () => {
    await app.execAsync(() => window.__scrivletTest.answerDialogs(["ok", "cancel", "ok"]));
    const answers = await app.execAsync(async () => {
      alert("Saved");
      const pending = confirm("Discard?");
      return [pending instanceof Promise, await pending, await confirm("Really?")];
    });
    assert.deepEqual(answers.value, [true, false, true]);
    const dialogs = await app.execAsync(() => window.__scrivletTest.dialogs());
    assert.deepEqual(
      dialogs.value.slice(-3).map((d) => [d.kind, d.text, d.answer]),
      [
        ["message", "Saved", "ok"],
        ["confirm", "Discard?", "cancel"],
        ["confirm", "Really?", "ok"],
      ],
    );
  });

  it("picks a folder through the native picker, null when cancelled", async () => {
    await app.execAsync((dir) => window.__scrivletTest.answerDialogs([dir, ""]), home);
    const picked = await app.execAsync(async () => [
      await window.__scrivlet.pickFolder({ title: "Choose a project folder", defaultPath: "/tmp" }),
      await window.__scrivlet.pickFolder({ title: "Choose a project folder" }),
    ]);
    assert.deepEqual(picked.value, [home, null]);
    const dialogs = await app.execAsync(() => window.__scrivletTest.dialogs());
    assert.deepEqual(
      dialogs.value.slice(-2).map((d) => [d.kind, d.title, d.text]),
      [
        ["folder", "Choose a project folder", "/tmp"],
        ["folder", "Choose a project folder", ""],
      ],
    );
  });

  it("saves an HTML export where the user chose, and nothing when cancelled", async () => {
    const target = path.join(home, "exports", "guide.html");
    await app.execAsync((t) => window.__scrivletTest.answerDialogs([t, ""]), target);
    const saved = await app.invoke("save_export_html", { fileName: "guide.html", html: "<h1>Guide</h1>" });
    assert.deepEqual(saved.value, { path: target });
    assert.equal(readFileSync(target, "utf8"), "<h1>Guide</h1>");
    const cancelled = await app.invoke("save_export_html", { fileName: "other.html", html: "x" });
    assert.deepEqual(cancelled.value, { path: null });
    const dialogs = (await app.execAsync(() => window.__scrivletTest.dialogs())).value.slice(-2);
    assert.deepEqual(
      dialogs.map((d) => [d.kind, d.title, d.text]),
      [
        ["save", "Save HTML export", "guide.html"],
        ["save", "Save HTML export", "other.html"],
      ],
    );
    assert.equal(existsSync(path.join(home, "other.html")), false);
  });

  it("prints through a preview window that asks to print once loaded", async () => {
    const reply = await app.invoke("print_export_html", { title: "Guide", html: "<h1>Guide</h1>" });
    assert.deepEqual(reply, { ok: true, value: null });
    const windows = (await app.execAsync(() => window.__scrivletTest.windows())).value;
    const print = windows.find((w) => w.label.startsWith("print-"));
    assert.ok(print, "a print window exists");
    assert.equal(print.title, "Guide — Print");
    assert.equal(print.url, `export-preview://localhost/${print.label.slice("print-".length)}`);
    await app.waitFor(
      (label) => window.__scrivletTest.printed().then((p) => p.includes(label)),
      { args: [print.label], message: "printing requested after the page loaded" },
    );
    await app.execAsync((label) => window.__scrivletTest.closeWindow(label), print.label);
    await app.waitFor(
      () => window.__scrivletTest.windows().then((w) => w.every((x) => !x.label.startsWith("print-"))),
      { message: "the print window closed" },
    );
  });

  it("answers a real GTK confirmation clicked with the keyboard", async () => {
    // A window closed just before may still be going away, which the search
    // passes over; and the key comes from the keyboard, so the dialog that
    // Return closes is not sent its release.
    const windows = (await app.execAsync(() => window.__scrivletTest.windows())).value;
    const main = String(windows.find((w) => w.label === "main").xid);
    await app.exec(() => {
      window.__confirmed = "pending";
      confirm("Proceed with the real dialog?").then((ok) => (window.__confirmed = ok));
    });
    let dialog;
    for (let i = 0; i < 100 && !dialog; i++) {
      dialog = xwindows("find", "Scrivlet").split("\n").find((id) => id && id !== main);
      if (!dialog) await new Promise((r) => setTimeout(r, 100));
    }
    assert.ok(dialog, "a native dialog window appeared");
    pressKeysIn(dialog, "Return");
    await app.waitFor(() => window.__confirmed === true, { message: "the confirmation answered true" });
  });
});
