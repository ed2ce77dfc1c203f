// Generated projects for the opening benchmark: documents spread over a
// random folder tree the way a large repository spreads its docs, plus two
// large documents (100 KB and 1 MB) in a folder that sorts first, so their
// tree rows are on the first screen. Deterministic, so that runs compare.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { generateDocument, random } from "../render/generate.mjs";

const WORDS = ["core", "net", "guide", "api", "design", "notes", "ops", "test", "cfg", "release"];

export const LARGE = [
  { path: "0-large/hundred-kb.md", heading: "Hundred KB", bytes: 100 * 1024 },
  { path: "0-large/one-mb.md", heading: "One MB", bytes: 1024 * 1024 },
];

/** Folders hanging off random earlier folders (shallow ones more often), at most 8 deep. */
function folders(count, next) {
  const list = [""];
  const depth = [0];
  while (list.length < count + 1) {
    const i = Math.min(Math.floor(next() * list.length), Math.floor(next() * list.length));
    if (depth[i] >= 8) continue;
    const name = `${WORDS[Math.floor(next() * WORDS.length)]}_${list.length}`;
    list.push(list[i] ? `${list[i]}/${name}` : name);
    depth.push(depth[i] + 1);
  }
  return list;
}

/**
 * Writes (once) a project of `count` documents averaging `avgBytes` under
 * `root`; returns the root. The sizes vary from a tenth to twice the average.
 */
export function makeProject(root, count, avgBytes) {
  const marker = path.join(root, ".complete");
  if (existsSync(marker)) return root;
  const next = random(count);
  const dirs = folders(Math.max(1, Math.round(count / 12)), next);
  // A small pool of bodies, cut to each document's size: generating every
  // document afresh would make the set-up slower than the benchmark.
  const pool = generateDocument(4 * avgBytes + 4096);
  for (const dir of dirs) mkdirSync(path.join(root, dir), { recursive: true });
  writeFileSync(path.join(root, "README.md"), "# Benchmark project\n\nStart here.\n");
  for (let i = 1; i < count - LARGE.length; i++) {
    const dir = dirs[Math.floor(next() * dirs.length)];
    const size = Math.round(avgBytes * (0.1 + next() * 1.9));
    const start = Math.floor(next() * (pool.length - size));
    const body = `# Document ${i}\n\n${pool.slice(start, start + size)}\n`;
    writeFileSync(path.join(root, dir, `doc-${i}.md`), body);
  }
  for (const large of LARGE) {
    mkdirSync(path.join(root, path.dirname(large.path)), { recursive: true });
    writeFileSync(path.join(root, large.path), `# ${large.heading}\n\n${generateDocument(large.bytes)}`);
  }
  writeFileSync(marker, "");
  return root;
}
