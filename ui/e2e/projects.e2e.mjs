// The projects page end to end: registering folders through the form and the
// native folder picker, editing, enabling, disabling, selecting and deleting
// them, with the host's own messages, used as a person would.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";

import { App, APP_URL, cleanup, tempDir } from "./driver.mjs";

const ACTIVE_KEY = "scrivlet.activeProjectId";
const ENTER = "\uE007";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const form = () => ({
  label: document.querySelector(".project-form .eyebrow").textContent,
  name: document.querySelector('input[name="name"]').value,
  folderPath: document.querySelector('input[name="folderPath"]').value,
  excluded: document.querySelector('textarea[name="excludedMarkdownFolders"]').value,
  submit: document.querySelector('.project-form button[type="submit"]').textContent,
});
const cards = () =>
  [...document.querySelectorAll(".project-card")].map((card) => ({
    name: card.querySelector(".project-name").textContent,
    badges: [...card.querySelectorAll(".badge")].map((b) => b.textContent),
    chips: [...card.querySelectorAll(".chip")].map((c) => c.textContent),
  }));
const switcher = () => {
  const select = document.querySelector('select[aria-label="Select active project"]');
  return { disabled: select.disabled, selected: select.selectedOptions[0]?.textContent ?? null };
};

describe("projects page", () => {
  let app;
  let home;
  const dirs = {};

  const waitState = (fn, expected, ...args) => app.waitState(fn, expected, ...args);
  const message = () => {
    const box = document.querySelector(".projects-message");
    return box ? { text: box.textContent, tone: box.className.replace(/.*tone-/, "") } : null;
  };
  const waitMessage = (text, tone) => waitState(message, { text, tone });
  /** Clicks an element once it is drawn (pages redraw after every change). */
  const press = async (selector) => {
    await app.waitFor((s) => !!document.querySelector(s), { args: [selector], message: selector });
    await app.click(selector);
  };
  const button = (label) => `button[aria-label="${label}"]`;
  const registered = async () => (await app.invoke("list_projects")).value.projects;

  before(async () => {
    home = tempDir();
    for (const name of ["site", "handbook", "zeta"]) {
      dirs[name] = path.join(home, "work", name);
      mkdirSync(dirs[name], { recursive: true });
    }
    // The host accepts only excluded folders that exist.
    for (const folder of ["docs/archive", "third_party/docs"]) mkdirSync(path.join(dirs.site, folder), { recursive: true });
    // Names are listed in the user's language; give the app a person's locale
    // rather than the bare C locale of build machines (which sorts "Z" before "a").
    process.env.LANG = process.env.LC_ALL = "en_US.UTF-8";
    app = await App.start({ dataHome: home });
    await app.navigate(APP_URL + "projects");
    await app.waitFor(() => !!document.querySelector(".projects-page"));
  });

  after(async () => {
    await app?.stop();
    cleanup(home);
  });

  it("starts with no projects", async () => {
    assert.equal(
      await app.exec(() => document.querySelector(".project-empty")?.textContent),
      "No projects saved yet. Add one with an absolute folder path to start browsing docs.",
    );
    assert.deepEqual(await app.exec(switcher), { disabled: true, selected: "No enabled projects" });
    assert.equal(await app.exec((k) => localStorage.getItem(k), ACTIVE_KEY), null);
  });

  it("registers a folder chosen in the picker and makes it the active project", async () => {
    const shown = (await app.dialogs()).length;
    await app.answerDialogs([`${dirs.site}/`]);
    await app.click(".projects-header .button-primary");
    await waitState(form, {
      label: "Create project",
      name: "site",
      folderPath: `${dirs.site}/`,
      excluded: "",
      submit: "Create project",
    });
    const picker = (await app.dialogs()).slice(shown);
    assert.deepEqual(
      picker.map((d) => [d.kind, d.title, d.text]),
      [["folder", "Choose a project folder", ""]],
    );

    await app.click('.project-form button[type="submit"]');
    await waitMessage("Project created.", "success");
    await waitState(cards, [{ name: "site", badges: ["Active"], chips: [] }]);
    await waitState(switcher, { disabled: false, selected: "site" });
    const [project] = await registered();
    assert.equal(await app.exec((k) => localStorage.getItem(k), ACTIVE_KEY), project.id);
    assert.deepEqual(await app.exec(form), {
      label: "Create project",
      name: "",
      folderPath: "",
      excluded: "",
      submit: "Create project",
    });
  });

  it("shows the host's refusals unchanged and keeps what was typed", async () => {
    const attempts = [
      { name: "Again", folderPath: dirs.site },
      { name: "Relative", folderPath: "work/site" },
      { name: "", folderPath: dirs.handbook },
      { name: "Missing", folderPath: path.join(home, "no-such-folder") },
    ];
    for (const input of attempts) {
      const refusal = await app.invoke("create_project", { input: { ...input, excludedMarkdownFolders: [] } });
      assert.equal(refusal.ok, false, JSON.stringify(input));
      await app.type('input[name="name"]', input.name, { clear: true });
      await app.type('input[name="folderPath"]', input.folderPath, { clear: true });
      await app.click('.project-form button[type="submit"]');
      await waitMessage(refusal.error.error, "error");
      const typed = await app.exec(form);
      assert.deepEqual([typed.name, typed.folderPath], [input.name, input.folderPath]);
    }
    assert.equal((await registered()).length, 1);
  });

  it("browses from the typed folder, keeps a typed name and fills a blank one", async () => {
    await app.type('input[name="name"]', "Zeta docs", { clear: true });
    await app.type('input[name="folderPath"]', path.join(home, "work"), { clear: true });
    await app.answerDialogs(["", dirs.zeta]);
    const shown = (await app.dialogs()).length;

    await app.click('button[title="Choose folder"]'); // cancelled
    await app.waitFor((n) => window.__scrivletTest.dialogs().then((d) => d.length > n), { args: [shown] });
    await sleep(200);
    const kept = await app.exec(form);
    assert.deepEqual([kept.name, kept.folderPath], ["Zeta docs", path.join(home, "work")]);

    await app.click('button[title="Choose folder"]');
    await waitState(() => document.querySelector('input[name="folderPath"]').value, dirs.zeta);
    assert.equal((await app.exec(form)).name, "Zeta docs");
    assert.deepEqual(
      (await app.dialogs()).slice(shown).map((d) => [d.title, d.text]),
      [
        ["Choose a project folder", path.join(home, "work")],
        ["Choose a project folder", path.join(home, "work")],
      ],
    );
    await app.click('.project-form button[type="submit"]');
    await waitMessage("Project created.", "success");

    await app.type('input[name="name"]', "   ", { clear: true });
    await app.answerDialogs([dirs.handbook]);
    await app.click('button[title="Choose folder"]');
    await waitState(() => document.querySelector('input[name="name"]').value, "handbook");
    await app.type('input[name="name"]', "apple", { clear: true });
    await app.click('.project-form button[type="submit"]');
    await waitMessage("Project created.", "success");

    // Listed by name for people, not in the registry's order.
    await waitState(() => [...document.querySelectorAll(".project-name")].map((n) => n.textContent), [
      "apple",
      "site",
      "Zeta docs",
    ]);
    assert.deepEqual((await registered()).map((p) => p.name), ["site", "Zeta docs", "apple"]);
    await waitState(switcher, { disabled: false, selected: "apple" });
  });

  it("edits a project's excluded folders", async () => {
    await press(button("Edit site"));
    await waitState(() => document.querySelector(".project-form .eyebrow").textContent, "Edit project");
    assert.deepEqual(await app.exec(form), {
      label: "Edit project",
      name: "site",
      folderPath: dirs.site, // as the host registered it
      excluded: "",
      submit: "Save changes",
    });
    const lines = ["  docs\\archive\\  ", "/docs/archive", "docs/archive", "", "third_party/docs/"];
    await app.type('textarea[name="excludedMarkdownFolders"]', lines.join(ENTER));
    await app.click('.project-form button[type="submit"]');
    await waitMessage("Project updated.", "success");
    const site = (await registered()).find((p) => p.name === "site");
    assert.deepEqual(site.excludedMarkdownFolders, ["docs/archive", "third_party/docs"]);
    await waitState(
      () => [...document.querySelectorAll(".project-card")].find((c) => c.textContent.includes("site")).querySelectorAll(".chip").length,
      2,
    );
    assert.deepEqual((await app.exec(cards)).find((c) => c.name === "site").chips, [
      "Skip: docs/archive",
      "Skip: third_party/docs",
    ]);
    assert.equal((await app.exec(form)).label, "Create project");

    await press(button("Edit site"));
    await waitState(() => document.querySelector('textarea[name="excludedMarkdownFolders"]').value, "docs/archive\nthird_party/docs");
    await app.click(".form-actions .button-secondary"); // Cancel
    await waitState(form, { label: "Create project", name: "", folderPath: "", excluded: "", submit: "Create project" });
  });

  it("disables and re-enables projects, and the active one follows", async () => {
    const badges = () =>
      [...document.querySelectorAll(".project-card")].map((card) => [
        card.querySelector(".project-name").textContent,
        [...card.querySelectorAll(".badge")].map((b) => b.textContent),
      ]);
    // apple is active; the first enabled project in the registry's order is site.
    await press(button("Disable apple"));
    await waitState(badges, [["apple", ["Disabled"]], ["site", ["Active"]], ["Zeta docs", []]]);
    await waitMessage("Project disabled.", "success");
    assert.deepEqual(await app.exec(switcher), { disabled: false, selected: "site" });
    assert.deepEqual(
      await app.exec(() => [...document.querySelector('select[aria-label="Select active project"]').options].map((o) => o.textContent)),
      ["site", "Zeta docs"],
    );

    await press(button("Disable site"));
    await waitState(badges, [["apple", ["Disabled"]], ["site", ["Disabled"]], ["Zeta docs", ["Active"]]]);
    await press(button("Disable Zeta docs"));
    await waitState(badges, [["apple", ["Disabled"]], ["site", ["Disabled"]], ["Zeta docs", ["Disabled"]]]);
    assert.deepEqual(await app.exec(switcher), { disabled: true, selected: "No enabled projects" });
    assert.equal(await app.exec((k) => localStorage.getItem(k), ACTIVE_KEY), null);

    await press(button("Enable Zeta docs"));
    await waitState(badges, [["apple", ["Disabled"]], ["site", ["Disabled"]], ["Zeta docs", ["Active"]]]);
    await waitMessage("Project enabled.", "success");
    await press(button("Enable apple"));
    await waitState(badges, [["apple", []], ["site", ["Disabled"]], ["Zeta docs", ["Active"]]]);
    await press(button("Enable site"));
    await waitState(badges, [["apple", []], ["site", []], ["Zeta docs", ["Active"]]]);
    assert.deepEqual(await app.exec(switcher), { disabled: false, selected: "Zeta docs" });
    assert.ok((await registered()).every((p) => p.enabled));
  });

  it("selects a project from its card", async () => {
    await press(button("Select apple"));
    await waitState(switcher, { disabled: false, selected: "apple" });
    assert.equal(
      await app.exec((k) => localStorage.getItem(k), ACTIVE_KEY),
      (await registered()).find((p) => p.name === "apple").id,
    );
  });

  it("deletes a project at once, without asking", async () => {
    const shown = (await app.dialogs()).length;
    await press(button("Delete apple"));
    await waitMessage("Deleted apple.", "success");
    await waitState(() => [...document.querySelectorAll(".project-name")].map((n) => n.textContent), ["site", "Zeta docs"]);
    await waitState(switcher, { disabled: false, selected: "site" });
    assert.equal((await app.dialogs()).length, shown, "no confirmation");
    assert.deepEqual((await registered()).map((p) => p.name), ["site", "Zeta docs"]);
  });

  it("reports a change the host refuses", async () => {
    // The project goes away behind the page's back; toggling it then fails.
    const zeta = (await registered()).find((p) => p.name === "Zeta docs");
    const refusal = await app.invoke("delete_project", { id: zeta.id });
    assert.equal(refusal.ok, true);
    await press(button("Disable Zeta docs"));
    await waitMessage(`Project not found: ${zeta.id}`, "error");
  });
});
