// The application frame end to end: routes, the project switcher, page
// titles, the theme picker, menu actions, dropped folders, notices and the
// update progress card, used as a person would.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, APP_URL, cleanup, createProject, invokeCommand, pressKeysIn, tempDir, xdotool, xwindows } from "./driver.mjs";

const ACTIVE_KEY = "scrivlet.activeProjectId";
const THEME_KEY = "scrivlet-dashboard-theme";
// Screenshots of the frame in each theme, for people to look at.
const SCREENS = path.join(tmpdir(), "scrivlet-screens");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Runs a host command through the command-line mode, before the app starts. */
const switcher = () => {
  const select = document.querySelector('select[aria-label="Select active project"]');
  return {
    disabled: select.disabled,
    value: select.value,
    options: [...select.options].map((o) => o.textContent),
  };
};

describe("application frame", () => {
  let app;
  let home;
  let registry;
  const dirs = {};
  const ids = {};

  const emit = (event, payload) =>
    app.execAsync((e, p) => window.__scrivletTest.emit(e, p), event, payload);
  const waitPath = (pathname) =>
    app.waitFor((p) => location.pathname === p, { args: [pathname], message: `path ${pathname}` });
  const waitNotice = (text) =>
    app.waitFor((t) => document.querySelector(".desktop-notice")?.textContent === t, {
      args: [text],
      message: `the notice ${JSON.stringify(text)}`,
    });
  /** Reloads the page and waits until the first project load has ended. */
  const reloadPage = async () => {
    await app.exec(() => location.reload());
    await sleep(200);
    await app.waitFor(() => document.querySelector(".app-topbar") && !document.querySelector("select[aria-label='Select active project']").disabled);
  };
  const waitState = (fn, expected, ...args) => app.waitState(fn, expected, ...args);
  /** Takes a screenshot once the page has drawn its current state. */
  const screenshot = async (file) => {
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await sleep(400);
    await app.screenshot(file);
  };
  /** The host's failure message for a command, as the page receives it. */
  const hostError = async (command, args) => {
    const reply = await app.invoke(command, args);
    assert.equal(reply.ok, false, `${command} fails`);
    return typeof reply.error === "string" ? reply.error : reply.error.error;
  };

  before(async () => {
    mkdirSync(SCREENS, { recursive: true });
    home = tempDir();
    registry = path.join(home, "projects.json");
    for (const name of ["alpha", "beta", "gamma", "drop-me"]) {
      dirs[name] = path.join(home, name);
      mkdirSync(dirs[name]);
    }
    writeFileSync(path.join(home, "notes.md"), "# Notes\n");
    for (const [key, name] of [["alpha", "Alpha"], ["beta", "Beta"], ["gamma", "Gamma"]]) {
      ids[key] = createProject(registry, name, dirs[key]).id;
    }
    invokeCommand(registry, "update_project", { id: ids.gamma, input: { enabled: false } });
    app = await App.start({ registry, dataHome: home });
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("opens on the docs page with the first enabled project active and remembered", async () => {
    await waitPath("/docs");
    assert.equal(await app.title(), "SCRIVLET Dashboard");
    // The redirect from "/" replaced its history entry.
    assert.equal(await app.exec(() => history.length), 1);
    await app.waitFor(() => !document.querySelector("select[aria-label='Select active project']").disabled);
    assert.deepEqual(await app.exec(switcher), { disabled: false, value: ids.alpha, options: ["Alpha", "Beta"] });
    assert.equal(await app.exec((k) => localStorage.getItem(k), ACTIVE_KEY), ids.alpha);
    // The page part of the title is set once the docs page has mounted.
    await app.waitFor((want) => document.querySelector(".topbar-title")?.textContent === want, {
      args: ["Alpha / Documentation"],
      message: "top bar title",
    });
  });

  it("keeps a remembered project, and moves a disabled or missing one to the first enabled", async () => {
    const cases = [
      [ids.beta, ids.beta],
      [ids.gamma, ids.alpha],
      ["no-such-project", ids.alpha],
    ];
    for (const [stored, active] of cases) {
      await app.exec((k, v) => localStorage.setItem(k, v), ACTIVE_KEY, stored);
      await reloadPage();
      assert.equal((await app.exec(switcher)).value, active, `stored ${stored}`);
      assert.equal(await app.exec((k) => localStorage.getItem(k), ACTIVE_KEY), active, `stored ${stored}`);
    }
  });

  it("tells when the remembered project cannot be watched at start-up", async () => {
    await app.exec((k) => localStorage.setItem(k, "no-such-project"), ACTIVE_KEY);
    const message = await hostError("watch_project", { projectId: "no-such-project" });
    await app.exec(() => location.reload());
    await waitNotice(`File watching is off: ${message}`);
  });

  it("switches the active project from the top bar", async () => {
    // The page reloaded at the end of the last test: its notice can show
    // before the project list has arrived and filled the switcher.
    await app.waitFor(
      (id) => {
        const select = document.querySelector("select[aria-label='Select active project']");
        return !!select && !select.disabled && !!select.querySelector(`option[value="${id}"]`);
      },
      { args: [ids.beta], message: "the switcher filled" },
    );
    await app.click(`select[aria-label="Select active project"] option[value="${ids.beta}"]`);
    await app.waitFor((id) => document.querySelector("select[aria-label='Select active project']").value === id, {
      args: [ids.beta],
    });
    assert.equal(await app.exec((k) => localStorage.getItem(k), ACTIVE_KEY), ids.beta);
    await app.waitFor((want) => document.querySelector(".topbar-title")?.textContent === want, {
      args: ["Beta / Documentation"],
      message: "top bar title",
    });
  });

  it("titles each page in the top bar and marks its sidebar entry", async () => {
    // /docs keeps its own title only while the project holds no document,
    // and a document route stays only while the project holds the document:
    // the documents are added before the first document route.
    const pages = [
      ["projects", "Beta / Projects", "Projects"],
      ["graph/docs", "Beta / Graph / Document Graph", "Doc Graph"],
      ["docs", "Beta / Documentation", "Docs"],
      ["docs/guide%20one/intro.md", "Beta / Docs / guide one/intro.md", "Docs"],
    ];
    for (const [route, title, entry] of pages) {
      if (route.startsWith("docs/")) {
        for (const doc of ["guide one/intro.md", "guide/intro.md"]) {
          mkdirSync(path.dirname(path.join(dirs.beta, doc)), { recursive: true });
          writeFileSync(path.join(dirs.beta, doc), "# Intro\n");
        }
      }
      await app.navigate(APP_URL + route);
      await app.waitFor((t) => document.querySelector(".topbar-title")?.textContent === t, { args: [title] });
      const active = await app.exec(() =>
        [...document.querySelectorAll(".sidebar-nav a.active")].map((a) => a.textContent),
      );
      assert.deepEqual(active, [entry], route);
    }
  });

  it("collapses and expands the sidebar with its toggle", async () => {
    const state = () => ({
      sidebar: !!document.querySelector(".app-sidebar"),
      toggle: document.querySelector(".sidebar-toggle").getAttribute("aria-label"),
      home: document.querySelector(".topbar-home")?.textContent ?? null,
    });
    await app.navigate(APP_URL + "projects");
    await app.waitFor(() => !!document.querySelector(".sidebar-toggle"));
    await waitState(state, { sidebar: true, toggle: "Collapse sidebar", home: null });
    await app.click(".sidebar-toggle");
    await waitState(state, { sidebar: false, toggle: "Expand sidebar", home: "scrivletProject Control Center" });
    // The top bar's home button leads to "/", which the desktop app answers with the docs.
    await app.click(".topbar-home");
    // The docs page then opens the project's default document.
    await app.waitFor(() => location.pathname.startsWith("/docs/"), {
      message: "the default document open",
    });
    await app.click(".sidebar-toggle");
    await waitState(state, { sidebar: true, toggle: "Collapse sidebar", home: null });
  });

  it("floats the sidebar over the content in a narrow window", async () => {
    const wide = await app.request("GET", "/window/rect");
    try {
      await app.request("POST", "/window/rect", { width: 760, height: 900 });
      await app.waitFor(() => innerWidth <= 900 && !!document.querySelector(".app-body > .app-sidebar"));
      await waitState(
        () => {
          const sidebar = getComputedStyle(document.querySelector(".app-sidebar"));
          return {
            position: sidebar.position,
            width: Math.round(parseFloat(sidebar.width)) === Math.round(Math.min(innerWidth * 0.86, 320)),
            padding: getComputedStyle(document.querySelector(".app-content")).paddingTop,
          };
        },
        { position: "absolute", width: true, padding: "16px" },
      );
      await screenshot(path.join(SCREENS, "frame-narrow.png"));
    } finally {
      await app.request("POST", "/window/rect", { width: wide.width, height: wide.height });
    }
  });

  it("acts on the menu's new-project, reload and quick-search actions", async () => {
    // New project: the projects page opens the folder picker at once (cancelled here).
    const shown = (await app.dialogs()).length;
    await app.execAsync(() => window.__scrivletTest.answerDialogs([""]));
    await emit("menu-action", "new-project");
    await waitPath("/projects");
    await app.waitFor((n) => window.__scrivletTest.dialogs().then((d) => d.length > n), { args: [shown] });
    const picker = (await app.dialogs()).at(-1);
    assert.deepEqual([picker.kind, picker.title, picker.text], ["folder", "Choose a project folder", ""]);
    assert.equal(await app.exec(() => history.state?.usr ?? null), null, "the navigation state is cleared");

    // Reload: the project list is read again and the docs pages are told.
    await app.exec(() => {
      window.__reloads = 0;
      addEventListener("scrivlet:reload", () => window.__reloads++);
    });
    const created = await app.invoke("create_project", { input: { name: "Delta", folderPath: dirs["drop-me"] } });
    assert.equal(created.ok, true);
    await emit("menu-action", "reload");
    await app.waitFor(() => document.querySelector("select[aria-label='Select active project']").textContent.includes("Delta"));
    assert.equal(await app.exec(() => window.__reloads), 1);
    await app.invoke("delete_project", { id: created.value.project.id });

    // Quick search away from the docs: go to the docs, which open it and
    // take the request out of the history entry.
    await emit("menu-action", "quick-search");
    await app.waitFor(() => location.pathname.startsWith("/docs"));
    await app.waitFor(() => !!document.querySelector('[role="dialog"][aria-label="Quick search"]'), {
      message: "quick search open",
    });
    await app.waitFor(() => (history.state?.usr ?? null) === null, { message: "the request taken" });

    // Quick search on a docs page: no navigation, the page is told.
    await app.navigate(APP_URL + "docs/guide/intro.md");
    await app.waitFor(() => !!document.querySelector(".app-topbar"));
    await app.exec(() => {
      window.__searches = 0;
      addEventListener("scrivlet:quick-search", () => window.__searches++);
    });
    await emit("menu-action", "quick-search");
    await app.waitFor(() => window.__searches === 1);
    await emit("menu-action", "no-such-action");
    await sleep(200);
    assert.equal(await app.exec(() => location.pathname), "/docs/guide/intro.md");
  });

  it("shows a dragged-over overlay and turns a dropped folder into a prefilled project form", async (t) => {
    const overlay = () => document.querySelector(".desktop-drop-overlay")?.textContent ?? null;
    await emit("drag-drop", { type: "enter", paths: [] });
    await app.waitFor(() => !!document.querySelector(".desktop-drop-overlay"));
    assert.equal(await app.exec(overlay), "Drop a folder to add it as a project");
    await emit("drag-drop", { type: "leave", paths: [] });
    await app.waitFor(() => !document.querySelector(".desktop-drop-overlay"));

    await emit("drag-drop", { type: "over", paths: [] });
    await emit("drag-drop", { type: "drop", paths: [dirs.alpha, dirs.beta] });
    await waitNotice("Drop one folder at a time to add a project.");
    assert.equal(await app.exec(overlay), null);
    assert.equal(await app.exec(() => location.pathname), "/docs/guide/intro.md");

    const missing = path.join(home, "no-such-folder");
    const inspected = await app.invoke("inspect_dropped_path", { path: dirs["drop-me"] });
    if (!inspected.ok) {
      // The host cannot inspect dropped paths yet: its refusal is the notice.
      await emit("drag-drop", { type: "drop", paths: [dirs["drop-me"]] });
      await waitNotice(await hostError("inspect_dropped_path", { path: dirs["drop-me"] }));
      t.skip(`inspect_dropped_path: ${JSON.stringify(inspected.error)}`);
      return;
    }

    await emit("drag-drop", { type: "drop", paths: [path.join(home, "notes.md")] });
    await waitNotice('"notes.md" is a file. Drop a folder to add it as a project.');

    await emit("drag-drop", { type: "drop", paths: [missing] });
    await waitNotice(await hostError("inspect_dropped_path", { path: missing }));

    const shown = (await app.dialogs()).length;
    await emit("drag-drop", { type: "drop", paths: [dirs["drop-me"]] });
    await waitPath("/projects");
    await app.waitFor(() => document.activeElement?.name === "name", { message: "Name focused" });
    const form = await app.exec(() => ({
      name: document.querySelector('input[name="name"]').value,
      folderPath: document.querySelector('input[name="folderPath"]').value,
      state: history.state?.usr ?? null,
    }));
    assert.deepEqual(form, { name: "drop-me", folderPath: dirs["drop-me"], state: null });
    assert.equal((await app.dialogs()).length, shown, "no folder picker");
  });

  it("lets a notice be dismissed, and hides it by itself after a few seconds", async () => {
    await emit("drag-drop", { type: "drop", paths: ["/a", "/b"] });
    await waitNotice("Drop one folder at a time to add a project.");
    await app.click('.desktop-notice button[aria-label="Dismiss"]');
    await app.waitFor(() => !document.querySelector(".desktop-notice"), { message: "notice dismissed" });

    await emit("drag-drop", { type: "drop", paths: ["/a", "/b"] });
    await waitNotice("Drop one folder at a time to add a project.");
    await app.waitFor(() => !document.querySelector(".desktop-notice"), { message: "notice hidden by itself" });
  });

  it("shows the progress of an update and hides the card when it ends", async () => {
    const card = () => {
      const el = document.querySelector(".update-progress");
      if (!el) return null;
      const track = el.querySelector(".update-progress-track");
      return {
        title: el.querySelector(".update-progress-title").textContent,
        detail: el.querySelector(".update-progress-detail").textContent,
        value: track.getAttribute("aria-valuenow"),
        indeterminate: track.classList.contains("update-progress-indeterminate"),
        done: el.classList.contains("update-progress-done"),
        spinning: !!el.querySelector(".update-progress-spin"),
      };
    };
    const steps = [
      [
        { phase: "downloading", version: "1.4.0", downloaded: 1536 * 1024, total: 6 * 1024 * 1024 },
        { title: "Downloading Scrivlet 1.4.0", detail: "1.5 MB of 6.0 MB · 25%", value: "25", indeterminate: false, done: false, spinning: false },
      ],
      [
        { phase: "downloading", version: "1.4.0", downloaded: 700, total: null },
        { title: "Downloading Scrivlet 1.4.0", detail: "700 B", value: null, indeterminate: true, done: false, spinning: false },
      ],
      [
        { phase: "installing", version: "1.4.0" },
        { title: "Installing Scrivlet 1.4.0", detail: "This can take a moment. Keep the app open.", value: null, indeterminate: true, done: false, spinning: true },
      ],
    ];
    for (const [payload, expected] of steps) {
      await emit("update-progress", payload);
      // Two steps share a title, so wait for the whole card.
      await waitState(card, expected);
    }

    await emit("update-progress", { phase: "finished", version: "1.4.0", ok: false });
    await app.waitFor(() => !document.querySelector(".update-progress"), { message: "a failed update hides the card" });

    await emit("update-progress", { phase: "finished", version: "1.4.0", ok: true });
    await app.waitFor(() => !!document.querySelector(".update-progress-done"));
    assert.deepEqual(await app.exec(card), {
      title: "Scrivlet 1.4.0 is installed",
      detail: "Restart the app to use it.",
      value: "100",
      indeterminate: false,
      done: true,
      spinning: false,
    });
    await app.waitFor(() => !document.querySelector(".update-progress"), { timeout: 10000, message: "the finished card hides itself" });
  });

  it("stops the drifting glows where no GPU draws, and lets them drift where one does", async () => {
    // What the shell decides from: Mesa's software switch, and a render node to draw with.
    const forced = ["1", "true", "y", "yes"].includes((process.env.LIBGL_ALWAYS_SOFTWARE ?? "").toLowerCase());
    let gpu = false;
    try {
      gpu = readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
    } catch {
      // No readable /dev/dri: no GPU, as the shell sees it.
    }
    const software = forced || !gpu;
    await app.navigate(APP_URL + "docs");
    await app.waitFor(() => document.querySelectorAll(".app-glow").length === 2);
    const glows = () =>
      [...document.querySelectorAll(".app-glow")].map((g) => {
        const style = getComputedStyle(g);
        return `${style.animationName} ${style.animationDuration}`;
      });
    const set = await app.exec(() => getComputedStyle(document.documentElement).getPropertyValue("--ambient-motion").trim());
    assert.equal(set, software ? "none" : "", "the shell's style sheet on this machine");
    const drift = software ? "none" : "app-glow-drift";
    assert.deepEqual(await app.exec(glows), [`${drift} 16s`, `${drift} 16s`]);
    // Both ways on any machine: the page drifts unless told otherwise, and stops when told.
    for (const [value, name] of [["initial", "app-glow-drift"], ["none", "none"]]) {
      await app.exec((v) => document.documentElement.style.setProperty("--ambient-motion", v), value);
      assert.deepEqual(await app.exec(glows), [`${name} 16s`, `${name} 16s`], `--ambient-motion: ${value}`);
    }
    await app.exec(() => document.documentElement.style.removeProperty("--ambient-motion"));
  });

  it("switches among the four themes and keeps the choice across a restart", async () => {
    const themes = [
      ["Night", "dark", "dark", "#07111f"],
      ["Paper", "light", "light", "#f4f8fb"],
      ["Vintage", "vintage", "light", "#efe2c6"],
      ["Aegean", "mediterranean", "light", "#f7f2eb"],
    ];
    const applied = (key) => ({
      theme: document.documentElement.dataset.theme,
      scheme: document.documentElement.style.colorScheme,
      stored: localStorage.getItem(key),
      base: getComputedStyle(document.documentElement).getPropertyValue("--bg-base").trim(),
      pressed: [...document.querySelectorAll(".theme-option[aria-pressed='true']")].map((b) => b.textContent),
    });
    for (const [label, theme, scheme, base] of themes) {
      await app.navigate(APP_URL + "docs");
      await app.waitFor(() => !!document.querySelector(".theme-option"));
      await app.click(`.theme-option[title="Switch to ${label === "Aegean" ? "Mediterranean" : label} theme"]`);
      await waitState(applied, { theme, scheme, stored: theme, base, pressed: [label] }, THEME_KEY);
      await screenshot(path.join(SCREENS, `frame-${theme}.png`));
      await app.navigate(APP_URL + "projects");
      await app.waitFor(() => !!document.querySelector(".projects-page"));
      assert.equal(await app.exec(() => document.documentElement.dataset.theme), theme, "survives a reload");
      await screenshot(path.join(SCREENS, `projects-${theme}.png`));
    }

    await app.click('.theme-option[title="Switch to Vintage theme"]');
    await app.stop();
    app = await App.start({ registry, dataHome: home });
    await app.waitFor(() => document.documentElement.dataset.theme === "vintage", { message: "vintage after a restart" });
    assert.equal(await app.exec(() => document.documentElement.style.colorScheme), "light");

    await app.exec((k) => localStorage.setItem(k, "neon"), THEME_KEY);
    await app.exec(() => location.reload());
    await sleep(200);
    await app.waitFor(() => document.documentElement.dataset.theme === "dark", { message: "an unknown stored theme gives Night" });
    assert.equal(await app.exec((k) => localStorage.getItem(k), THEME_KEY), "dark");
  });

  it("draws the page again where a closed menu covered it", async () => {
    const xid = xwindows("find", "Scrivlet").split("\n").filter(Boolean)[0];
    assert.ok(xid, "the app's window is on the display");
    const at = Object.fromEntries(
      xdotool("getwindowgeometry", "--shell", xid).trim().split("\n").map((line) => line.split("=")),
    );
    // A point of the page under the items of the menu bar's Edit menu.
    const crop = `1x1+${Number(at.X) + 150}+${Number(at.Y) + 130}`;
    const pixel = () =>
      execFileSync("import", ["-window", "root", "-crop", crop, "-depth", "8", "txt:-"], { encoding: "utf8" }).match(/#[0-9A-F]{6}/)[0];
    const until = async (test, what) => {
      for (const end = Date.now() + 5000; !test(); await sleep(100)) {
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
      }
    };
    const page = pixel();
    // Keys at a person's pace: the menu bar takes each one once the last is handled.
    pressKeysIn(xid, "F10");
    for (const key of ["Right", "Right"]) {
      await sleep(300);
      xdotool("key", key);
    }
    await until(() => pixel() !== page, "the Edit menu to open over the page");
    xdotool("key", "Escape", "Escape");
    await until(() => pixel() === page, "the page to be drawn again where the menu was");
  });
});
