// References from a document into the project's source files: inline code
// such as `src/app.ts:10-20`, and links such as src/app.ts#L10-L20.

export interface LineRange {
  /** First and last line, counted from 1, first ≤ last. */
  first: number;
  last: number;
}

export interface CodeRef {
  path: string;
  ranges: LineRange[];
}

/** A file to show in the code viewer, with the lines to mark. */
export interface CodeViewerTarget {
  path: string;
  ranges: LineRange[];
}

/** Map from a reference path as written to the project file the host found for it. */
export type CodeRefMap = ReadonlyMap<string, string>;

// Files that are documents, media, archives or binaries: never opened as code.
export const nonCodeExtensions: ReadonlySet<string> = new Set([
  'md', 'markdown', 'png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'avif', 'bmp', 'ico', 'pdf',
  'mp4', 'webm', 'mov', 'mp3', 'wav', 'zip', 'gz', 'tar', 'docx', 'xlsx', 'pptx', 'doc', 'xls',
  'ppt', 'woff', 'woff2', 'ttf', 'otf', 'eot', 'exe', 'dll', 'so', 'dylib', 'jar', 'class', 'o',
  'a', 'bin', 'drawio',
]); // prettier-ignore

/** True when the path ends in an extension that names a source file. */
export function isCodeFilePath(path: string): boolean {
  const m = /\.(\w+)$/.exec(path);
  return !!m && !nonCodeExtensions.has(m[1].toLowerCase());
}

/** Line ranges from a list such as "L3, L8-L9" or "20-10". */
export function parseLineRanges(text: string): LineRange[] {
  const ranges: LineRange[] = [];
  for (const raw of text.split(',')) {
    const item = raw.trim().replace(/L/g, '');
    if (!item) continue;
    const dash = item.indexOf('-');
    const a = Number.parseInt(dash < 0 ? item : item.slice(0, dash), 10);
    const b = dash < 0 ? a : Number.parseInt(item.slice(dash + 1), 10);
    const first = Math.min(a, b);
    if (!Number.isFinite(first) || first < 1) continue;
    ranges.push({ first, last: Math.max(a, b) });
  }
  return ranges;
}

const RANGE_LIST = String.raw`L?\d+(?:-L?\d+)?(?:\s*,\s*L?\d+(?:-L?\d+)?)*`;
const ANCHOR = new RegExp(`^#(${RANGE_LIST})$`);

/** The line ranges of a link fragment such as "#L10-L20"; empty for any other fragment. */
export function parseAnchorRanges(fragment: string): LineRange[] {
  const m = ANCHOR.exec(fragment);
  return m ? parseLineRanges(m[1]) : [];
}

const CODE_REF = new RegExp(
  String.raw`^([^\s:*?"<>|#\x60',;()[\]{}=$]+\.[A-Za-z][A-Za-z0-9_]{0,11})(?:[:#](${RANGE_LIST}))?$`,
);

/** The reference an inline code text makes, or null when it names no source file. */
export function parseCodeRef(text: string): CodeRef | null {
  const m = CODE_REF.exec(text.trim());
  if (!m || !isCodeFilePath(m[1])) return null;
  return { path: m[1], ranges: m[2] ? parseLineRanges(m[2]) : [] };
}

const FENCE = /^\s*(`{3,}|~{3,})/;
// A run of backticks, the shortest text without backticks, the same run, and
// no further backtick: a code span as the reference syntax sees it.
const CODE_SPAN = /(`+)([^`]+?)\1(?!`)/g;

/**
 * The reference paths that the inline code of a document names, each once,
 * in first-seen order; code inside fenced blocks is skipped.
 */
export function collectCodeRefs(content: string): string[] {
  const seen = new Set<string>();
  let fence: string | null = null;
  for (const line of content.split('\n')) {
    const f = FENCE.exec(line);
    if (f) {
      const char = f[1][0];
      if (fence === null) fence = char;
      else if (fence === char) fence = null;
      continue;
    }
    if (fence !== null) continue;
    for (const m of line.matchAll(CODE_SPAN)) {
      const ref = parseCodeRef(m[2]);
      if (ref) seen.add(ref.path);
    }
  }
  return [...seen];
}
