// Real-looking project READMEs in the real app: badges in links on one line,
// a logo alone and centred, an aligned logo, a <picture> logo that follows
// the app's theme, an inline icon, a broken image, a table of contents whose
// jumps stay clear of the sticky header, Back and Forward returning to where
// the reader was, a link to a missing document, and the welcome page of a
// first start without any project.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, APP_URL, cleanup, createProject, tempDir } from "./driver.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const words = (n, from = 0) =>
  Array.from(
    { length: n },
    (_, i) => `Paragraph ${from + i} of filler text, long enough to wrap and take some room on the page.`,
  ).join("\n\n");

const README = `<p align="center">
  <picture>
    <source media="(prefers-color-scheme: dark)" srcset="docs/logo-dark.png">
    <img src="docs/logo-light.png" alt="Widget logo" width="240">
  </picture>
</p>

<h1 align="center">Widget</h1>

[![Build](badges/build.svg)](https://ci.example.com) [![Version](badges/version.svg)](https://registry.example.com) [![License](badges/license.svg)](LICENSE)

<img src="docs/mark.png" align="right" width="96" alt="Aligned mark">

A small library for widgets. Press <img src="docs/icon.png" alt="key icon" height="16"> to start. ✅ Tested, ❌ not yet.

## Table of contents

- [Install](#install)
- [Usage](#usage)
- [Notes](#notes)

![Screenshot of the widget](docs/screenshot.png)

## Install

${words(12)}

## Usage

${words(12, 20)}

<details><summary>More options</summary>

Hidden until opened.

</details>

Text after the details.

![Missing diagram](docs/missing.png)

## Notes

See [the deep section of the guide](docs/guide.md#deep-section), or [a page that is gone](docs/gone.md). A note.[^1]

${words(20, 40)}

[^1]: The footnote's text.
`;

const GUIDE = `# Guide

\`\`\`js
const widget = create({ size: 3 }); // <!-- kept as typed
\`\`\`

\`\`\`json
{"name": "widget", "version": "1.2.0", "private": false}
\`\`\`

${words(20)}

## Deep section

The part linked from the readme.

${words(30, 30)}
`;

const badge = (label, colour) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="88" height="20"><rect width="88" height="20" rx="3" fill="${colour}"/><text x="44" y="14" fill="#fff" font-family="sans-serif" font-size="11" text-anchor="middle">${label}</text></svg>`;

describe("real-looking READMEs", () => {
  let app;
  let home;
  let projectDir;

  const file = (rel) => path.join(projectDir, rel);
  const pathname = () => app.exec(() => decodeURIComponent(location.pathname));
  const waitHeading = (text) =>
    app.waitFor(
      (t) => [...document.querySelectorAll(".markdown-reading-document h1")].some((h) => h.textContent === t),
      { args: [text], message: `the heading ${text}` },
    );
  const settled = () => app.execAsync(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const column = () => app.exec(() => document.querySelector(".markdown-main-column").scrollTop);
  /** Where an element is drawn, and the visible part of the column below the sticky header. */
  const placement = (selector) =>
    app.exec((s) => {
      const box = document.querySelector(s).getBoundingClientRect();
      const header = document.querySelector(".markdown-file-header").getBoundingClientRect();
      const col = document.querySelector(".markdown-main-column").getBoundingClientRect();
      return {
        top: box.top,
        bottom: box.bottom,
        headerBottom: header.bottom,
        columnBottom: col.bottom,
      };
    }, selector);
  /** Clicks an element of the document, brought into the middle of the view as a reader would scroll to it. */
  const bringIntoView = async (selector) => {
    await app.exec((s) => document.querySelector(s).scrollIntoView({ block: "center" }), selector);
    await settled();
  };
  /** Clicks an element of the document, brought into the middle of the view as a reader would scroll to it. */
  const clickInDocument = async (selector) => {
    await bringIntoView(selector);
    await app.click(selector);
  };
  const setTheme = async (label) => {
    await app.click(`[title="Switch to ${label} theme"]`);
    await settled();
  };
  const screenshot = async (name) => {
    await settled();
    await sleep(300);
    await app.screenshot(`/tmp/scrivlet-readmes-${name}.png`);
  };

  before(async () => {
    home = tempDir();
    projectDir = path.join(home, "widget");
    mkdirSync(file("docs"), { recursive: true });
    mkdirSync(file("badges"), { recursive: true });
    writeFileSync(file("README.md"), README);
    writeFileSync(file("docs/guide.md"), GUIDE);
    writeFileSync(file("badges/build.svg"), badge("build", "#2e7d32"));
    writeFileSync(file("badges/version.svg"), badge("v1.2.0", "#1565c0"));
    writeFileSync(file("badges/license.svg"), badge("MIT", "#6d4c41"));
    const image = (rel, size, colour, label) =>
      execFileSync("convert", [
        "-size",
        size,
        `xc:${colour}`,
        "-fill",
        "white",
        "-gravity",
        "center",
        "-pointsize",
        "20",
        "-annotate",
        "0",
        label,
        file(rel),
      ]);
    image("docs/logo-light.png", "480x120", "#0369a1", "light logo");
    image("docs/logo-dark.png", "480x120", "#fbbf24", "dark logo");
    image("docs/mark.png", "192x192", "#7c3aed", "mark");
    image("docs/icon.png", "32x32", "#dc2626", "");
    image("docs/screenshot.png", "400x220", "#334155", "screenshot");
    const registry = path.join(home, "projects.json");
    createProject(registry, "Widget", projectDir);
    app = await App.start({ registry, dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
    await app.waitPath("/docs/README.md");
    await waitHeading("Widget");
    // Every image of the page has loaded or failed.
    await app.waitFor(() => [...document.querySelectorAll(".markdown-reading-document img")].every((i) => i.complete));
    await settled();
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("draws badges in a row, the lone screenshot centred, the aligned logo at the side and the icon in its sentence", async () => {
    const shown = await app.exec(() => {
      const doc = document.querySelector(".markdown-reading-document .md-document").getBoundingClientRect();
      const box = (e) => e.getBoundingClientRect();
      const badges = [...document.querySelectorAll('.md-document a > img[src*="badges"]')].map(box);
      const shot = box(document.querySelector('img[alt="Screenshot of the widget"]'));
      const mark = box(document.querySelector('img[alt="Aligned mark"]'));
      const icon = box(document.querySelector('img[alt="key icon"]'));
      // The words just before the icon, on the icon's own line.
      const before = document.querySelector('img[alt="key icon"]').previousSibling;
      const range = document.createRange();
      range.setStart(before, before.textContent.length - 6);
      range.setEnd(before, before.textContent.length - 1);
      const words = range.getBoundingClientRect();
      return {
        doc: { left: doc.left, right: doc.right },
        badges: badges.map((b) => ({ top: b.top, left: b.left, width: b.width })),
        shot: { left: shot.left, right: shot.right },
        mark: { right: mark.right, width: mark.width },
        icon: { top: icon.top, bottom: icon.bottom, height: icon.height },
        words: { top: words.top, bottom: words.bottom },
      };
    });
    assert.equal(shown.badges.length, 3);
    for (const b of shown.badges)
      assert.ok(Math.abs(b.top - shown.badges[0].top) < 2, `badges share a line: ${JSON.stringify(shown.badges)}`);
    assert.ok(shown.badges[1].left >= shown.badges[0].left + shown.badges[0].width, "side by side");
    const centre = (shown.doc.left + shown.doc.right) / 2;
    assert.ok(
      Math.abs((shown.shot.left + shown.shot.right) / 2 - centre) < 2,
      `screenshot centred: ${JSON.stringify(shown)}`,
    );
    assert.ok(Math.abs(shown.mark.right - shown.doc.right) < 2, "the aligned logo floats to the right edge");
    assert.equal(Math.round(shown.mark.width), 96, "its written width holds");
    assert.equal(Math.round(shown.icon.height), 16, "the icon keeps its written height");
    const middle = (shown.icon.top + shown.icon.bottom) / 2;
    assert.ok(
      middle > shown.words.top && middle < shown.words.bottom,
      `the icon stays in its line: ${JSON.stringify(shown)}`,
    );
    await screenshot("night");
  });

  it("shows the <picture> source of the app's theme, and the other one after a switch", async () => {
    const logo = () => app.exec(() => document.querySelector('img[alt="Widget logo"]').currentSrc);
    assert.match(decodeURIComponent(await logo()), /docs\/logo-dark\.png$/);
    await setTheme("Paper");
    await app.waitFor(() =>
      /logo-light/.test(decodeURIComponent(document.querySelector('img[alt="Widget logo"]').currentSrc)),
    );
    await screenshot("paper");
    await setTheme("Night");
    await app.waitFor(() =>
      /logo-dark/.test(decodeURIComponent(document.querySelector('img[alt="Widget logo"]').currentSrc)),
    );
  });

  it("shows the alt text of a broken image, and keeps the spacing after details", async () => {
    assert.equal(await app.exec(() => document.querySelector(".md-image-alt")?.textContent), "Missing diagram");
    assert.equal(await app.exec(() => document.querySelectorAll('img[alt="Missing diagram"]').length), 0);
    assert.equal(
      await app.exec(() => getComputedStyle(document.querySelector(".md-document details")).marginBottom),
      "14px",
    );
  });

  it("jumps from the table of contents to a heading below the sticky header", async () => {
    for (const [link, heading] of [
      ["#notes", "#notes"],
      ["#install", "#install"],
      [".footnote-ref a", ".footnote-item"],
    ]) {
      const selector = link.startsWith("#") ? `.md-document a[href="${link}"]` : `.md-document ${link}`;
      await clickInDocument(selector);
      await settled();
      const at = await placement(`.md-document ${heading}`);
      if (heading.startsWith(".")) {
        // The footnotes end the document, which cannot scroll them higher.
        assert.ok(
          at.top >= at.headerBottom && at.bottom <= at.columnBottom,
          `${heading} in view: ${JSON.stringify(at)}`,
        );
        continue;
      }
      assert.ok(at.top >= at.headerBottom, `${heading} is below the header: ${JSON.stringify(at)}`);
      assert.ok(at.top < at.headerBottom + 40, `${heading} is at the top of the view: ${JSON.stringify(at)}`);
      assert.equal(await pathname(), "/docs/README.md", "the route stays");
    }
  });

  it("returns to the reading position on Back and Forward", async () => {
    const link = '.md-document a[href="/docs/docs/guide.md#deep-section"]';
    await bringIntoView(link);
    const readmeAt = await column();
    assert.ok(readmeAt > 300, `scrolled down: ${readmeAt}`);
    await app.click(link);
    await app.waitPath("/docs/docs/guide.md");
    await waitHeading("Guide");
    await app.waitFor(
      () => {
        const h = document.querySelector(".md-document #deep-section");
        const header = document.querySelector(".markdown-file-header");
        if (!h || !header) return false;
        const top = h.getBoundingClientRect().top;
        const below = header.getBoundingClientRect().bottom;
        return top >= below && top < below + 40;
      },
      { message: "the linked section below the header" },
    );
    // Reading on in the guide.
    await app.exec(() => (document.querySelector(".markdown-main-column").scrollTop += 150));
    await settled();
    const guideAt = await column();

    await app.click('.topbar-slot [aria-label^="Back to"]');
    await waitHeading("Widget");
    await app.waitFor((want) => Math.abs(document.querySelector(".markdown-main-column").scrollTop - want) < 2, {
      args: [readmeAt],
      message: `the readme at ${readmeAt}`,
    });
    await app.click('.topbar-slot [aria-label^="Forward to"]');
    await waitHeading("Guide");
    await app.waitFor((want) => Math.abs(document.querySelector(".markdown-main-column").scrollTop - want) < 2, {
      args: [guideAt],
      message: `the guide at ${guideAt}`,
    });

    // A document opened anew starts at its top.
    await app.click('[data-file-path="README.md"]');
    await waitHeading("Widget");
    await settled();
    assert.equal(await column(), 0);
  });

  it("keeps copy buttons inside the label bar, and JSON blocks like the others", async () => {
    await app.click('[data-file-path="docs/guide.md"]');
    await waitHeading("Guide");
    const blocks = await app.exec(() =>
      [...document.querySelectorAll(".md-document .md-code-block")].map((block) => {
        const label = block.querySelector(".md-code-label");
        const button = block.querySelector(".md-copy-code").getBoundingClientRect();
        const bar = label.getBoundingClientRect();
        const pre = block.querySelector(".md-code-pre");
        return {
          inBar: button.top >= bar.top && button.bottom <= bar.bottom - 1,
          ground: getComputedStyle(label).backgroundColor,
          padding: getComputedStyle(pre).paddingBottom,
        };
      }),
    );
    assert.equal(blocks.length, 2);
    assert.deepEqual(
      blocks.map((b) => b.inBar),
      [true, true],
    );
    assert.equal(blocks[1].ground, blocks[0].ground, "the JSON label has the same ground");
    assert.equal(blocks[1].padding, blocks[0].padding, "no empty band under the JSON");
    await screenshot("code");
    await app.click('[data-file-path="README.md"]');
    await waitHeading("Widget");
  });

  it("says so when a link names a document that does not exist", async () => {
    await clickInDocument('.md-document a[href="/docs/docs/gone.md"]');
    await app.waitFor(
      () => document.querySelector(".markdown-missing-notice")?.textContent === "Document not found: docs/gone.md",
    );
    assert.equal(await pathname(), "/docs/README.md");
    await app.click('.markdown-missing-notice [aria-label="Dismiss"]');
    await app.waitFor(() => !document.querySelector(".markdown-missing-notice"));
  });
});

describe("first start without a project", () => {
  let app;
  let home;

  before(async () => {
    home = tempDir();
    app = await App.start({ registry: path.join(home, "projects.json"), dataHome: home });
    await app.request("POST", "/window/rect", { width: 1440, height: 900 });
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("welcomes the person on the docs page and offers to add a project", async () => {
    await app.waitPath("/docs");
    await app.waitFor(() => document.querySelector(".markdown-welcome h1")?.textContent === "Welcome to Scrivlet");
    await app.screenshot("/tmp/scrivlet-readmes-welcome.png");
    await app.click(".markdown-welcome-add");
    await app.waitPath("/projects");
    await app.waitFor(() => !!document.querySelector(".project-form"), {
      message: "the create form",
    });
  });

  it("says that no project is enabled when every project is disabled, and leads to the projects", async () => {
    const folder = path.join(home, "disabled");
    mkdirSync(folder);
    writeFileSync(path.join(folder, "README.md"), "# Disabled\n");
    const created = await app.invoke("create_project", { input: { name: "Off", folderPath: folder } });
    assert.ok(created.ok, JSON.stringify(created.error));
    const updated = await app.invoke("update_project", { id: created.value.project.id, input: { enabled: false } });
    assert.ok(updated.ok, JSON.stringify(updated.error));
    await app.navigate(`${APP_URL}docs`);
    await app.waitFor(() => document.querySelector(".markdown-empty-project h1")?.textContent === "No project is enabled");
    await app.screenshot("/tmp/scrivlet-readmes-none-enabled.png");
    await app.click(".markdown-welcome-add");
    await app.waitPath("/projects");
  });
});
