// Starting the app on folders, as `scrivlet FOLDER…` and the launcher's %F
// do: the folders are registered and the window opens on the last one; a
// later start of the same registry hands its paths to the running window
// and exits 0; a wrong path is refused with status 2; an automated start
// never hands over; and an unreadable registry is reported in the window
// and left as it was.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, tempDir } from "./driver.mjs";

const binary = process.env.SCRIVLET_BIN;

/** A session bus of the suite's own, so no start reaches a person's window. */
async function privateBus() {
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const address = await new Promise((resolve, reject) => {
    let out = "";
    daemon.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(out.trim());
    });
    daemon.once("exit", (code) => reject(new Error(`dbus-daemon exited with ${code}`)));
  });
  return { address, stop: () => daemon.kill() };
}

/** Runs the app's executable as a person would from a terminal; resolves with its exit. */
function startFromTerminal(args, env, cwd) {
  return new Promise((resolve) => {
    execFile(binary, args, { env, cwd, timeout: 30000 }, (error, stdout, stderr) =>
      resolve({ status: error ? (error.code ?? -1) : 0, stdout, stderr }),
    );
  });
}

function project(dir, files) {
  for (const [rel, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    writeFileSync(path.join(dir, rel), text);
  }
  return dir;
}

const registered = (registry) =>
  JSON.parse(readFileSync(registry, "utf8")).projects.map(({ name, folderPath }) => ({ name, folderPath }));

/** What the window shows: the active project's id, the page path and the document's heading. */
const shown = () => ({
  project: localStorage.getItem("scrivlet.activeProjectId"),
  path: decodeURIComponent(location.pathname),
  heading: document.querySelector(".markdown-reading-document h1")?.textContent ?? null,
});

describe("scrivlet FOLDER and the hand-over to a running window", () => {
  let home, registry, bus, app, alpha, beta, gamma;
  const idOf = (folder) => JSON.parse(readFileSync(registry, "utf8")).projects.find((p) => p.folderPath === folder).id;

  before(async () => {
    home = tempDir();
    registry = path.join(home, "projects.json");
    alpha = project(path.join(home, "alpha"), { "README.md": "# Alpha\n" });
    beta = project(path.join(home, "beta"), { "README.md": "# Beta\n", "guide/intro.md": "# Beta intro\n" });
    gamma = project(path.join(home, "gamma"), { "README.md": "# Gamma\n" });
    bus = await privateBus();
    app = await App.start({
      registry,
      dataHome: home,
      env: { DBUS_SESSION_BUS_ADDRESS: bus.address },
      // Two folders and a document inside the second: all in one start.
      args: [alpha, beta, path.join(beta, "guide/intro.md")],
    });
  });
  after(async () => {
    await app?.stop();
    bus?.stop();
    cleanup(home);
  });

  it("registers each new folder once and opens the document in its project", async () => {
    assert.deepEqual(registered(registry), [
      { name: "alpha", folderPath: alpha },
      { name: "beta", folderPath: beta },
    ]);
    await app.waitState(shown, { project: idOf(beta), path: "/docs/guide/intro.md", heading: "Beta intro" });
    // The launch leaves no trace in the address.
    assert.equal(await app.exec(() => location.search), "");
  });

  it("hands a second start's folder to the running window, which switches to it", async () => {
    const second = await startFromTerminal([gamma], app.env, home);
    assert.equal(second.status, 0, second.stderr);
    assert.deepEqual(registered(registry).at(-1), { name: "gamma", folderPath: gamma });
    await app.waitState(shown, { project: idOf(gamma), path: "/docs/README.md", heading: "Gamma" });
  });

  it("hands over a relative Markdown path of an already registered project", async () => {
    const second = await startFromTerminal(["README.md"], app.env, alpha);
    assert.equal(second.status, 0, second.stderr);
    assert.equal(registered(registry).length, 3);
    await app.waitState(shown, { project: idOf(alpha), path: "/docs/README.md", heading: "Alpha" });
  });

  it("refuses a path that is neither a folder nor a Markdown file, before handing anything over", async () => {
    const before = readFileSync(registry, "utf8");
    writeFileSync(path.join(home, "notes.txt"), "text");
    for (const [arg, error] of [
      ["notes.txt", "scrivlet: notes.txt: not a folder or a Markdown (.md) file\n"],
      ["missing", "scrivlet: missing: no such file or folder\n"],
    ]) {
      const second = await startFromTerminal([gamma, arg], app.env, home);
      assert.deepEqual([second.status, second.stderr], [2, error]);
    }
    assert.equal(readFileSync(registry, "utf8"), before);
    await app.waitState(shown, { project: idOf(alpha), path: "/docs/README.md", heading: "Alpha" });
  });

  it("never hands over from an automated start: it opens a window of its own", async () => {
    const other = await App.start({
      registry,
      dataHome: home,
      env: { DBUS_SESSION_BUS_ADDRESS: bus.address },
      args: [gamma],
    });
    try {
      await other.waitState(shown, { project: idOf(gamma), path: "/docs/README.md", heading: "Gamma" });
      assert.deepEqual(await app.exec(shown), { project: idOf(alpha), path: "/docs/README.md", heading: "Alpha" });
    } finally {
      await other.stop();
    }
  });
});

describe("a start on a folder with a registry that cannot be read", () => {
  let home, registry, app;
  const broken = '{ "projects": [ oops';

  before(async () => {
    home = tempDir();
    registry = path.join(home, "projects.json");
    writeFileSync(registry, broken);
    const folder = project(path.join(home, "docs"), { "README.md": "# Docs\n" });
    app = await App.start({ registry, dataHome: home, args: [folder] });
  });
  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("says so in the window and writes nothing", async () => {
    let dialogs = [];
    for (const end = Date.now() + 15000; dialogs.length === 0 && Date.now() < end; ) {
      dialogs = await app.dialogs();
      if (dialogs.length === 0) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(dialogs.length, 1);
    assert.equal(dialogs[0].title, "Cannot open the folder");
    assert.match(dialogs[0].text, new RegExp(`Project registry: ${registry}`));
    assert.equal(readFileSync(registry, "utf8"), broken);
    // Behind the dialog, the page names the problem and the host's reason for
    // it, which arrives after the page has drawn.
    const shownError = () => {
      const alert = document.querySelector('[role="alert"]');
      const text = alert?.querySelector("p").textContent ?? "";
      return text.startsWith("Invalid projects config: ") && alert.querySelector("h1").textContent;
    };
    assert.equal(
      await app.waitFor(shownError, { message: "the registry's error" }),
      "The project registry cannot be read",
    );
  });
});
