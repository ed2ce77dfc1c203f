// A small W3C WebDriver client that starts the real application through
// WebKitWebDriver, with a temporary registry and data directory of its own.
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readlinkSync, realpathSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { isDeepStrictEqual } from "node:util";

export const APP_URL = "scrivlet://localhost/";

const binary = process.env.SCRIVLET_BIN;
if (!binary) throw new Error("SCRIVLET_BIN must name the built application");

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Runs a command of the built application's command-line mode against `registry`. */
export function invokeCommand(registry, command, args) {
  const out = execFileSync(binary, ["--invoke", command, JSON.stringify(args)], {
    env: { ...process.env, SCRIVLET_PROJECTS_CONFIG: registry },
    encoding: "utf8",
  });
  return JSON.parse(out);
}

/** Registers a project before the app starts, as a person would from the projects page. */
export function createProject(registry, name, folderPath) {
  return invokeCommand(registry, "create_project", { input: { name, folderPath } }).project;
}

export function tempDir(prefix = "scrivlet-e2e-") {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

/** One running application, driven over WebDriver. */
export class App {
  /**
   * `args` follow --automation on the app's command line (folders to open);
   * `env` adds to the app's environment.
   */
  static async start({ registry, dataHome, args = [], env: extraEnv = {} } = {}) {
    const home = dataHome ?? tempDir();
    const env = {
      ...process.env,
      XDG_DATA_HOME: home,
      SCRIVLET_PROJECTS_CONFIG: registry ?? path.join(home, "projects.json"),
      ...extraEnv,
    };
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let driverLog = "";
    driver.stderr.on("data", (d) => (driverLog += d));
    const app = new App(port, driver, home, env.SCRIVLET_PROJECTS_CONFIG);
    app.env = env;
    try {
      for (let i = 0; ; i++) {
        try {
          await fetch(`http://127.0.0.1:${port}/status`);
          break;
        } catch {
          if (i > 100) throw new Error(`WebKitWebDriver did not start: ${driverLog}`);
          await sleep(50);
        }
      }
      const session = await app.request("POST", "/session", {
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
          },
        },
      });
      app.sessionId = session.sessionId;
      await app.waitFor(() => document.readyState === "complete" && !!window.__scrivlet);
    } catch (error) {
      // A driver left running would keep the test process alive for ever.
      await app.stop();
      throw error;
    }
    return app;
  }

  constructor(port, driver, dataHome, registry) {
    this.port = port;
    this.driver = driver;
    this.dataHome = dataHome;
    this.registry = registry;
  }

  async request(method, url, body) {
    const prefix = this.sessionId ? `/session/${this.sessionId}` : "";
    const res = await fetch(`http://127.0.0.1:${this.port}${url.startsWith("/session") ? url : prefix + url}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) {
      const err = new Error(`${method} ${url}: ${json.value?.error}: ${json.value?.message}`);
      err.webdriver = json.value;
      throw err;
    }
    return json.value;
  }

  /** Runs `fn` (a function or its source) in the page with `args`; returns its result. */
  exec(fn, ...args) {
    return this.request("POST", "/execute/sync", {
      script: `return (${fn.toString()}).apply(null, arguments);`,
      args,
    });
  }

  /** Like exec, for a function returning a promise. */
  execAsync(fn, ...args) {
    return this.request("POST", "/execute/async", {
      script: `const done = arguments[arguments.length - 1];
        Promise.resolve((${fn.toString()}).apply(null, Array.from(arguments).slice(0, -1)))
          .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: error instanceof Error ? String(error) : error }));`,
      args,
    });
  }

  /** Invokes a host command from the page: {ok, value} or {ok:false, error}. */
  invoke(command, args) {
    return this.execAsync((c, a) => window.__scrivlet.invoke(c, a), command, args ?? {});
  }

  async waitFor(fn, { timeout = 20000, args = [], message } = {}) {
    const end = Date.now() + timeout;
    let last;
    for (;;) {
      try {
        last = await this.exec(fn, ...args);
        if (last) return last;
      } catch (error) {
        last = error;
      }
      if (Date.now() > end)
        throw new Error(`timed out waiting for ${message ?? fn.toString()} (last: ${last})`);
      await sleep(100);
    }
  }

  /** Waits until `fn` run in the page gives `expected` (deeply equal); fails showing the last value. */
  async waitState(fn, expected, ...args) {
    let last;
    for (let end = Date.now() + 15000; Date.now() < end; await sleep(100)) {
      last = await this.exec(fn, ...args);
      if (isDeepStrictEqual(last, expected)) return;
    }
    assert.deepEqual(last, expected);
  }

  /** The WebDriver id of the first element matching a CSS selector. */
  async find(selector) {
    const found = await this.request("POST", "/element", { using: "css selector", value: selector });
    return Object.values(found)[0];
  }
  /**
   * Clicks an element as the user would (real pointer events). The pointer
   * goes where the element is when the click is sent, so a control still
   * moving (a transition, a bar that changed height) is first let come to rest.
   */
  async click(selector) {
    const id = await this.find(selector);
    let last = "";
    for (let i = 0; i < 30; i++) {
      const { value: rect } = await this.execAsync(
        (s) =>
          new Promise((resolve) =>
            requestAnimationFrame(() =>
              requestAnimationFrame(() => {
                const r = document.querySelector(s)?.getBoundingClientRect();
                resolve(r ? [r.x, r.y, r.width, r.height].join() : "");
              }),
            ),
          ),
        selector,
      );
      if (rect === last) break;
      last = rect;
    }
    await this.request("POST", `/element/${id}/click`, {});
  }
  /**
   * Types into a field through real key events; `clear` first selects all and
   * deletes it by keyboard, as a person would (and as pages that track input
   * events see it).
   */
  async type(selector, text, { clear = false } = {}) {
    const id = await this.find(selector);
    // Control+A alone: modifiers are released only at the end of a command.
    if (clear) await this.request("POST", `/element/${id}/value`, { text: "\uE009a" });
    const keys = (clear ? "\uE003" : "") + text;
    if (keys) await this.request("POST", `/element/${id}/value`, { text: keys });
  }

  url() {
    return this.request("GET", "/url");
  }
  navigate(url) {
    return this.request("POST", "/url", { url });
  }
  /** From now on, every load the page's policy refuses, in `window.__refused` ("directive address"). */
  recordRefusals() {
    return this.exec(() => {
      window.__refused = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__refused.push(`${e.effectiveDirective} ${e.blockedURI}`));
    });
  }

  title() {
    return this.request("GET", "/title");
  }
  async screenshot(file) {
    const { writeFileSync } = await import("node:fs");
    const data = await this.request("GET", "/screenshot");
    writeFileSync(file, Buffer.from(data, "base64"));
  }

  /** The application's process: the driver's child that runs SCRIVLET_BIN. */
  appPid() {
    let children = "";
    try {
      children = execFileSync("pgrep", ["-P", String(this.driver.pid)], { encoding: "utf8" });
    } catch {
      // No child at all.
    }
    const target = realpathSync(binary);
    const pids = children.split("\n").filter(Boolean).map(Number);
    const pid = pids.find((p) => {
      try {
        return readlinkSync(`/proc/${p}/exe`) === target;
      } catch {
        return false;
      }
    });
    if (!pid) throw new Error(`no application process under the driver (children: ${pids.join(", ")})`);
    return pid;
  }

  /** Kills the application as a crash would (SIGKILL), and waits until it is gone. */
  async crash() {
    const pid = this.appPid();
    process.kill(pid, "SIGKILL");
    await this.waitExit(pid);
  }

  /** Waits until the application's process `pid` has ended (gone, or a zombie not yet reaped). */
  async waitExit(pid, { timeout = 20000 } = {}) {
    const ended = () => {
      try {
        // The state follows the parenthesised command name.
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
      } catch {
        return true;
      }
    };
    for (const end = Date.now() + timeout; !ended(); await sleep(100)) {
      if (Date.now() > end) throw new Error(`the application (pid ${pid}) is still running`);
    }
  }

  /**
   * Ends the WebDriver session's hold and leaves the app running, to be
   * used from then on through the X display alone (`xdotool`, `xwindows`).
   * While a session drives the page, WebKit accepts every leave-page
   * confirmation by itself, as WebDriver requires, so the page's own guard
   * is seen only without one. Returns the app's process id.
   */
  async detach() {
    this.detachedPid = this.appPid();
    this.driver.kill("SIGTERM");
    await new Promise((r) => (this.driver.exitCode !== null || this.driver.signalCode ? r() : this.driver.once("exit", r)));
    // The app ends its side of the session a moment after the driver has
    // gone, and until then still accepts leave questions by itself (seen: a
    // close right after detaching ended the app without asking). Nothing
    // outside the app shows that moment, so it is given a second.
    await new Promise((r) => setTimeout(r, 1000));
    return this.detachedPid;
  }

  /** The native dialogs the app has shown, oldest first, through the test hook. */
  async dialogs() {
    return (await this.execAsync(() => window.__scrivletTest.dialogs())).value;
  }

  /** Answers the next native dialogs, in order ("ok", "cancel", …). */
  answerDialogs(answers) {
    return this.execAsync((a) => window.__scrivletTest.answerDialogs(a), answers);
  }

  /** Clicks the first button whose text starts with `text`. */
  clickButton(text) {
    return this.exec((t) => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(t));
      if (!button) throw new Error(`no button ${t}`);
      button.click();
    }, text);
  }

  /** The source editor's text, one element per line (small documents show every line); null without an editor. */
  editorText() {
    return this.exec(() => {
      const content = document.querySelector(".markdown-editor-textarea");
      if (!content) return null;
      return [...content.querySelectorAll(".cm-line")].map((line) => line.textContent).join("\n");
    });
  }

  /** Presses keys with real key events on the focused element. */
  async pressKeys(...keys) {
    const down = keys.map((value) => ({ type: "keyDown", value }));
    const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
    await this.request("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }] });
    await this.request("DELETE", "/actions");
  }

  /** Waits until the page's decoded path is `want`. */
  waitPath(want) {
    return this.waitFor((w) => decodeURIComponent(location.pathname) === w, { args: [want], message: `path ${want}` });
  }

  async stop() {
    if (this.detachedPid) {
      try {
        process.kill(this.detachedPid, "SIGTERM");
      } catch {
        // It has ended already.
      }
      await this.waitExit(this.detachedPid);
      return;
    }
    try {
      if (this.sessionId) await this.request("DELETE", `/session/${this.sessionId}`);
    } catch {
      // The session may already be gone with the app.
    }
    // Should the app outlive its session, it must not outlive the test run:
    // it holds the driver's output pipe open.
    try {
      execFileSync("pkill", ["-TERM", "-P", String(this.driver.pid)]);
    } catch {
      // No child left: the session closed the app.
    }
    this.driver.kill();
    await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
  }
}

/** Presses keys in the X display (for real native dialogs). */
export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" });
}

/**
 * Presses keys in a window of the X display as a person would: the window
 * takes the focus and the keys come from the keyboard, so a window that
 * the key press closes is not sent the release.
 */
export function pressKeysIn(window, keys) {
  xdotool("windowfocus", "--sync", String(window));
  xdotool("key", keys);
}

const XWINDOWS = fileURLToPath(new URL("./xwindows.py", import.meta.url));

/** Finds (`find NAME`) or closes as a window manager would (`close ID`) windows of the X display. */
export function xwindows(...args) {
  return execFileSync("python3", [XWINDOWS, ...args], { encoding: "utf8" });
}

export function cleanup(dir) {
  rmSync(dir, { recursive: true, force: true });
}
