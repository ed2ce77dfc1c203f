// The graph the document-graph benchmarks lay out and draw: 10,000 documents
// and 30,000 links between them, a twelfth of the documents without any.
// Targets are skewed so that some documents are hubs, as an index or a
// glossary is. Deterministic, so that runs compare.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

export const NODES = 10000;
export const LINKS = 30000;

const WORDS = ["guide", "api", "design", "notes", "ops", "adr", "howto", "ref", "team", "infra"];

function lcg(seed) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
}

/**
 * `{ paths, links }`: document paths in folders up to four deep, and links as
 * pairs of indices into `paths`, distinct, never from a document to itself.
 */
export function makeGraph(nodes = NODES, links = LINKS, seed = 24) {
  const next = lcg(seed);
  const folders = [""];
  while (folders.length < Math.max(2, nodes / 25)) {
    const parent = folders[Math.floor(next() * folders.length)];
    if (parent.split("/").length > 3) continue;
    const name = `${WORDS[Math.floor(next() * WORDS.length)]}-${folders.length}`;
    folders.push(parent ? `${parent}/${name}` : name);
  }
  const paths = [];
  for (let i = 0; i < nodes; i++) {
    const folder = folders[Math.floor(next() * folders.length)];
    const name = `${WORDS[Math.floor(next() * WORDS.length)]}-${i}.md`;
    paths.push(folder ? `${folder}/${name}` : name);
  }
  const linked = [];
  for (let i = 0; i < nodes; i++) if (i % 12 !== 5) linked.push(i);
  const seen = new Set();
  const pairs = [];
  const add = (s, t) => {
    if (s === t || seen.has(s * nodes + t)) return;
    seen.add(s * nodes + t);
    pairs.push([s, t]);
  };
  // Every linked document links somewhere; the rest go mostly to hubs.
  for (const s of linked) add(s, linked[Math.floor(next() * linked.length)]);
  while (pairs.length < links) {
    const s = linked[Math.floor(next() * linked.length)];
    const t = linked[Math.floor(next() ** 2 * linked.length)];
    add(s, t);
  }
  return { paths, links: pairs };
}

const relative = (from, to) => path.posix.relative(path.posix.dirname(from), to);

/**
 * Writes (once) the graph's project under `root`, each document a heading,
 * a paragraph and its links (a fifth of them wiki links); returns
 * `{ root, nodes, links }`.
 */
export function makeGraphProject(root) {
  const { paths, links } = makeGraph();
  const marker = path.join(root, ".complete");
  if (!existsSync(marker)) {
    const out = paths.map(() => []);
    links.forEach(([s, t], k) => {
      const rel = relative(paths[s], paths[t]);
      out[s].push(k % 5 === 0 ? `[[${rel.slice(0, -3)}]]` : `[${path.posix.basename(rel, ".md")}](${rel})`);
    });
    paths.forEach((p, i) => {
      mkdirSync(path.join(root, path.posix.dirname(p)), { recursive: true });
      const body =
        `# ${path.posix.basename(p, ".md")}\n\nWhat this part of the project does, and where to read on.\n\n` +
        out[i].map((l) => `- See ${l} for more.\n`).join("");
      writeFileSync(path.join(root, p), body);
    });
    writeFileSync(marker, "");
  }
  return { root, nodes: paths.length, links: links.length };
}
