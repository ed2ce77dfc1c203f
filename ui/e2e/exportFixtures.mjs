// The documents the export suites share: one with every kind of block an
// export draws in advance, and one with none.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { deflateRawSync } from "node:zlib";

// A 40×30 PNG, as a picture in a document would be.
const PNG = execFileSync("convert", ["-size", "40x30", "gradient:red-blue", "png:-"]);
const fence = (lang, text) => "```" + lang + "\n" + text + "\n```\n";
const model = (cells) =>
  `<mxGraphModel><root><mxCell id="0"/><mxCell id="1" parent="0"/>${cells}</root></mxGraphModel>`;
const DRAWIO = deflateRawSync(
  Buffer.from(
    encodeURIComponent(
      model(
        '<mxCell id="2" value="Watcher" style="rounded=1;" vertex="1" parent="1">' +
          '<mxGeometry x="20" y="20" width="120" height="48" as="geometry"/></mxCell>',
      ),
    ),
  ),
).toString("base64");

export const GUIDE = [
  "# Guide",
  "",
  "Alpha and ALPHA, then alphabet.",
  "",
  "## Pictures",
  "",
  "![Logo](img/logo.png)",
  "",
  "And again, in a sentence: ![Logo again](img/logo.png)",
  "",
  "## Diagrams",
  "",
  fence("mermaid", "flowchart LR\n  A --> (B"),
  fence("mermaid", "flowchart LR\n  Edit --> Save"),
  fence("drawio", DRAWIO),
  fence("flow", "Start --> Build --> Ship"),
  "## Fields",
  "",
  '<input type="checkbox" id="tick"> ticked by the reader',
  "",
  "```js",
  "const answer = 42; // the code keeps its colours",
  "```",
].join("\n");

export const FILES = {
  "guide.md": GUIDE,
  "about.md": "# About\n\nNo pictures, no diagrams.\n\n## More\n\nText.\n",
  "img/logo.png": PNG,
};


/** Writes the fixture project into `dir`; returns `dir`. */
export function writeProject(dir) {
  for (const [rel, data] of Object.entries(FILES)) {
    mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    writeFileSync(path.join(dir, rel), data);
  }
  return dir;
}
