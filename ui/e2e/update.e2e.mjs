// The self-update end to end: "Check for Updates…" from the menu against a
// release feed of the test's own (HTTPS on 127.0.0.1, a certificate made for
// this run, a package signed with a key made for this run), the question,
// the progress card through to "finished", and the installer, which the
// test replaces by a recorder.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, cleanup, tempDir } from "./driver.mjs";

const SCREENS = path.join(tmpdir(), "scrivlet-screens");
const VERSION = "0.2.0";
const PACKAGE = `scrivlet_${VERSION}_amd64.deb`;

describe("self-update", () => {
  let app;
  let dir;
  let server;
  let feed;
  // The package's second half waits for the test, so the card is seen downloading.
  let releaseRest;
  const restSent = new Promise((resolve) => (releaseRest = resolve));
  const bytes = Buffer.alloc(512 * 1024, "scrivlet package ");

  // For people to look at: what was last drawn, once the card's change has reached the screen.
  const screenshot = async (name) => {
    mkdirSync(SCREENS, { recursive: true });
    await app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    await new Promise((r) => setTimeout(r, 200));
    await app.screenshot(path.join(SCREENS, `${name}.png`));
  };

  before(async () => {
    dir = tempDir("scrivlet-update-");
    const file = (name) => path.join(dir, name);
    writeFileSync(file(PACKAGE), bytes);
    execFileSync("minisign", ["-G", "-W", "-f", "-p", file("key.pub"), "-s", file("key.sec")]);
    execFileSync("minisign", ["-S", "-s", file("key.sec"), "-m", file(PACKAGE), "-t", `version:${VERSION}`]);
    execFileSync("openssl", [
      "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
      "-keyout", file("tls.key"), "-out", file("ca.pem"), "-days", "1", "-subj", "/CN=127.0.0.1",
      "-addext", "subjectAltName=IP:127.0.0.1",
    ], { stdio: "ignore" });
    const installer = file("install.sh");
    writeFileSync(installer, `#!/bin/sh\ncp "$1" '${file("installed.deb")}'\n`);
    chmodSync(installer, 0o755);

    server = createServer({ key: readFileSync(file("tls.key")), cert: readFileSync(file("ca.pem")) }, (req, res) => {
      if (req.url === "/latest.json") {
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify(manifest()));
      } else if (req.url === `/${PACKAGE}`) {
        res.writeHead(200, { "Content-Length": bytes.length });
        res.write(bytes.subarray(0, bytes.length / 2));
        restSent.then(() => res.end(bytes.subarray(bytes.length / 2)));
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    const base = `https://127.0.0.1:${server.address().port}`;
    const signature = readFileSync(file(`${PACKAGE}.minisig`)).toString("base64");
    const manifest = () => ({
      version: VERSION,
      notes: "Faster start.",
      pub_date: "2026-12-01T10:00:00Z",
      platforms: { "linux-x86_64": { url: `${base}/${PACKAGE}`, signature } },
    });
    feed = `${base}/latest.json`;

    app = await App.start({
      env: {
        SCRIVLET_TEST_UPDATE_FEED: feed,
        SCRIVLET_TEST_UPDATE_KEY: readFileSync(file("key.pub")).toString("base64"),
        SCRIVLET_TEST_UPDATE_CA: file("ca.pem"),
        SCRIVLET_TEST_UPDATE_INSTALLER: installer,
        // The start-up check would ask the same question; this test is about the menu's.
        SCRIVLET_TEST_UPDATE_STARTUP_DELAY_MS: "3600000",
      },
    });
  });

  after(async () => {
    await app?.stop();
    server?.close();
    server?.closeAllConnections();
    if (app) cleanup(app.dataHome);
    if (dir) cleanup(dir);
  });

  it("asks, downloads with a progress card, installs and reports it finished", async () => {
    await app.exec(() => {
      window.__updateEvents = [];
      window.__scrivlet.listen("update-progress", (p) => window.__updateEvents.push(p));
    });
    await app.answerDialogs(["Install", "Later", "OK"]);
    await app.execAsync(() => window.__scrivletTest.activateMenuItem("check-for-updates"));

    await app.waitFor(() => document.querySelector(".update-progress-title")?.textContent === "Downloading Scrivlet 0.2.0", {
      message: "the downloading card",
    });
    // Reports come with chunks, so the card shows some part of the first half.
    const detail = await app.exec(() => document.querySelector(".update-progress-detail").textContent);
    assert.match(detail, /^\d+ (B|KB) of 512 KB · ([0-9]|[1-4][0-9]|50)%$/);
    await screenshot("update-downloading");
    releaseRest();

    await app.waitFor(() => document.querySelector(".update-progress-title")?.textContent === "Scrivlet 0.2.0 is installed", {
      message: "the finished card",
    });
    assert.equal(await app.exec(() => document.querySelector(".update-progress").classList.contains("update-progress-done")), true);
    await screenshot("update-finished");

    const events = await app.exec(() => window.__updateEvents);
    assert.deepEqual(events[0], { phase: "downloading", version: VERSION, downloaded: 0, total: null });
    assert.deepEqual(events.slice(-2), [
      { phase: "installing", version: VERSION },
      { phase: "finished", version: VERSION, ok: true },
    ]);
    const downloads = events.filter((e) => e.phase === "downloading").slice(1);
    assert.ok(downloads.length >= 2, JSON.stringify(events));
    assert.ok(downloads.every((e) => e.total === bytes.length));
    assert.equal(downloads.at(-1).downloaded, bytes.length);

    // The questions and the closing message, as the person saw them.
    await app.waitFor(() => window.__scrivletTest.dialogs().then((d) => d.length >= 3), { message: "three dialogs" });
    const dialogs = (await app.dialogs()).map(({ kind, title, text, answer }) => ({ kind, title, text, answer }));
    assert.deepEqual(dialogs, [
      {
        kind: "question",
        title: "Update Available",
        text: "Scrivlet 0.2.0 is available (you have 0.1.3).\n\nFaster start.\n\nDownload and install it now?",
        answer: "Install",
      },
      { kind: "question", title: "Update Installed", text: "Scrivlet 0.2.0 is installed. Restart now to use it?", answer: "Later" },
      { kind: "info", title: "Scrivlet Updates", text: "Scrivlet 0.2.0 will start the next time you open the app.", answer: "OK" },
    ]);

    // The installer got the verified package; the download is gone from the data folder.
    assert.ok(readFileSync(path.join(dir, "installed.deb")).equals(bytes));
    const dataDir = path.join(app.dataHome, "dev.scrivlet.Scrivlet");
    const left = (() => {
      try {
        return readdirSync(dataDir).filter((n) => n.startsWith("update-"));
      } catch {
        return [];
      }
    })();
    assert.deepEqual(left, []);
  });
});
