// Heading ids and the outline. The same rules name a heading in the rendered
// document, in the outline and in links written by hand (`#setup`), so they
// must stay in step.

export interface HeadingRecord {
  id: string;
  text: string;
  level: number;
  /** 1-based line of the heading text in the source. */
  line: number;
}

export interface HeadingNode extends HeadingRecord {
  children: HeadingNode[];
}

/** Occurrences of each slug so far, for `uniqueHeadingId`. */
export type HeadingCounters = Map<string, number>;

const IMAGE = /!\[([^\]]*)\]\([^)]*\)/g;
const LINK = /\[([^\]]*)\]\([^)]*\)/g;
const MARKUP = /[*_`~]/g;
const TAG = /<[^>]*>/g;
const WHITESPACE = /\s+/g;

/** The plain text of a heading's Markdown: no images, links, emphasis or tags. */
export function headingText(text: string): string {
  return text
    .replace(IMAGE, '$1')
    .replace(LINK, '$1')
    .replace(MARKUP, '')
    .replace(TAG, '')
    .replace(WHITESPACE, ' ')
    .trim();
}

const COMBINING_MARKS = /[\u0300-\u036f]/g;
const NOT_SLUG = /[^a-z0-9\u00c0-\u024f\s-]/g;

/** The URL-friendly form of a heading; "section" when nothing is left. */
export function headingSlug(text: string): string {
  const slug = headingText(text)
    .toLowerCase()
    .normalize('NFKD')
    .replace(COMBINING_MARKS, '')
    .replace(/&/g, ' and ')
    .replace(NOT_SLUG, '')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '');
  return slug || 'section';
}

/** The slug of a heading, numbered from its second occurrence on (setup, setup-2…). */
export function uniqueHeadingId(text: string, counters: HeadingCounters): string {
  const slug = headingSlug(text);
  const seen = (counters.get(slug) ?? 0) + 1;
  counters.set(slug, seen);
  return seen === 1 ? slug : `${slug}-${seen}`;
}

const FENCE = /^(```|~~~)/;
const ATX = /^ {0,3}(#{1,6})\s+(.*?)(?:\s+#+)?[ \t]*$/;
const ATX_EMPTY = /^ {0,3}(#{1,6})[ \t]*$/;
const SETEXT_1 = /^={3,}[ \t]*$/;
const SETEXT_2 = /^-{3,}[ \t]*$/;

const CR = 0x0d;
const SPACE = 0x20;
const HASH = 0x23;

/**
 * Whether a line whose first code unit is `first` can, once trimmed, start
 * with `a` or `b`: it starts with one of them, or with what `trim` may remove
 * (every such character is a control character, a space or beyond U+009F).
 * Most lines of a document fail this, and skip the trim and the patterns.
 */
function mayStartWith(first: number, a: number, b: number): boolean {
  return first === a || first === b || first <= SPACE || first >= 0xa0;
}

/**
 * The headings of a Markdown source down to `maxDepth`, with their ids and
 * source lines. Deliberately simpler than the parser: it only has to agree
 * with it on the headings people write, and it must be cheap on every keystroke.
 */
export function extractHeadings(source: string, maxDepth = 4): HeadingRecord[] {
  // split(/\r?\n/), without a pattern: a line break is LF or CR LF.
  const lines = source.split('\n');
  const last = lines.length - 1;
  const lineAt = (i: number): string => {
    const line = lines[i];
    return i < last && line.charCodeAt(line.length - 1) === CR ? line.slice(0, -1) : line;
  };
  const counters: HeadingCounters = new Map();
  const headings: HeadingRecord[] = [];
  let inFence = false;
  for (let i = 0; i < lines.length; i++) {
    const line = lineAt(i);
    const lineNumber = i + 1;
    const first = line.charCodeAt(0);
    if (mayStartWith(first, 0x60, 0x7e) && FENCE.test(line.trim())) {
      inFence = !inFence;
      continue;
    }
    if (inFence) continue;
    let level = 0;
    let raw = '';
    // An ATX heading starts with a hash after at most three spaces.
    const atxLike = first === HASH || first === SPACE;
    const atx = atxLike ? ATX.exec(line) : null;
    if (atx) {
      level = atx[1].length;
      raw = atx[2].replace(/^#+$/, '');
    } else if (atxLike && ATX_EMPTY.test(line)) {
      continue;
    } else if (
      i < last &&
      mayStartWith(lines[i + 1].charCodeAt(0), 0x3d, 0x2d) &&
      line.trim() !== ''
    ) {
      const next = lineAt(i + 1).trim();
      if (SETEXT_1.test(next)) level = 1;
      else if (SETEXT_2.test(next)) level = 2;
      if (level) {
        raw = line;
        // The underline belongs to this heading and is no heading itself.
        i++;
      }
    }
    if (!level || level > maxDepth) continue;
    const text = headingText(raw);
    if (!text) continue;
    headings.push({ id: uniqueHeadingId(text, counters), text, level, line: lineNumber });
  }
  return headings;
}

/** Nests a flat heading list: each heading under the nearest earlier one of a lower level. */
export function buildHeadingTree(list: readonly HeadingRecord[]): HeadingNode[] {
  const roots: HeadingNode[] = [];
  const stack: HeadingNode[] = [];
  for (const record of list) {
    const node: HeadingNode = { ...record, children: [] };
    while (stack.length && stack[stack.length - 1].level >= node.level) stack.pop();
    if (stack.length) stack[stack.length - 1].children.push(node);
    else roots.push(node);
    stack.push(node);
  }
  return roots;
}
