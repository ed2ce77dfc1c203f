// The generated document both change benchmarks measure: about 1 MB of
// headings, paragraphs, lists and code blocks, and versions of it with 1 %
// of the lines changed.

const SIZE = 1024 * 1024;

export function random(seed) {
  let s = seed >>> 0;
  return () => (s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32;
}

const WORDS =
  "the document reader project file change version block line merge disk text view".split(
    " ",
  );

/** A document of headings, paragraphs, lists and code blocks, about SIZE bytes. */
export function makeDocument(next) {
  const lines = [];
  let bytes = 0;
  const words = (n) =>
    Array.from(
      { length: n },
      () => WORDS[Math.floor(next() * WORDS.length)],
    ).join(" ");
  const push = (line) => {
    lines.push(line);
    bytes += line.length + 1;
  };
  for (let section = 0; bytes < SIZE; section++) {
    push(`## Section ${section}`);
    push("");
    for (let p = 0; p < 3; p++) {
      for (let l = 0; l < 4; l++) push(`${words(9)} ${section}.${p}.${l}.`);
      push("");
    }
    for (let i = 0; i < 4; i++) push(`- ${words(6)} item ${i}`);
    push("");
    push("```js");
    for (let i = 0; i < 4; i++)
      push(`const value${i} = compute(${section}, ${i});`);
    push("```");
    push("");
  }
  return lines;
}

/** The lines with `share` of them changed: a third edited, a third deleted, a third with a line inserted after. */
export function changeLines(lines, share, next) {
  const out = [...lines];
  const count = Math.round(lines.length * share);
  const picked = new Set();
  while (picked.size < count) picked.add(Math.floor(next() * lines.length));
  for (const at of [...picked].sort((a, b) => b - a)) {
    const how = at % 3;
    if (how === 0) out[at] = `${out[at]} edited`.replace("the", "a");
    else if (how === 1) out.splice(at, 1);
    else out.splice(at + 1, 0, "An inserted line of text.");
  }
  return out;
}

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/**
 * The base document's lines and its texts: `before`, `after` (1 % of the
 * lines changed), and `mine` and `theirs`, two such edits of the base at
 * different places, for the merge.
 */
export function versions(seed = 7) {
  const next = random(seed);
  const lines = makeDocument(next);
  const half = lines.length >> 1;
  return {
    lines,
    before: lines.join("\n"),
    after: changeLines(lines, 0.01, next).join("\n"),
    mine: changeLines(lines.slice(0, half), 0.01, next).concat(lines.slice(half)).join("\n"),
    theirs: lines.slice(0, half).concat(changeLines(lines.slice(half), 0.01, next)).join("\n"),
  };
}
