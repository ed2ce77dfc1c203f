// Find in file: the hits of a query in the file's lines, and the marks that
// show them inside a highlighted line without breaking its spans.

/** More hits than this are not looked for. */
export const MAX_HITS = 10_000;

export interface Hit {
  line: number;
  start: number;
  end: number;
}

const WORD_CHAR = /[\p{L}\p{N}_]/u;

function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && WORD_CHAR.test(ch);
}

/**
 * Every hit of `query` in `lines`, in order and never overlapping, at most
 * `MAX_HITS`. `lowerLines` may pass the lines lower-cased already (a large
 * file keeps one such copy between keystrokes).
 */
export function findInLines(
  lines: readonly string[],
  query: string,
  caseSensitive: boolean,
  wholeWord: boolean,
  lowerLines?: readonly string[],
): Hit[] {
  const hits: Hit[] = [];
  if (!query) return hits;
  const needle = caseSensitive ? query : query.toLowerCase();
  const haystacks = caseSensitive ? lines : (lowerLines ?? lines.map((l) => l.toLowerCase()));
  for (let line = 0; line < haystacks.length; line++) {
    const text = haystacks[line];
    let from = 0;
    for (;;) {
      const start = text.indexOf(needle, from);
      if (start < 0) break;
      const end = start + needle.length;
      if (wholeWord && (isWordChar(text[start - 1]) || isWordChar(text[end]))) {
        from = start + 1;
        continue;
      }
      hits.push({ line, start, end });
      if (hits.length >= MAX_HITS) return hits;
      from = end;
    }
  }
  return hits;
}

const ENTITY = /^&(?:[A-Za-z][A-Za-z0-9]*|#\d+|#[xX][0-9A-Fa-f]+);/;

/**
 * Wraps the hits of one line (offsets in its text) in `mark` elements inside
 * its markup: tags count no characters, an entity counts one, and a mark
 * never straddles a tag (it closes before and reopens after).
 */
export function markMatchesInHtml(html: string, hits: readonly Hit[], active = -1): string {
  if (hits.length === 0) return html;
  const sorted = hits
    .map((h, i) => ({ ...h, active: i === active }))
    .sort((a, b) => a.start - b.start);
  let out = '';
  let count = 0;
  let next = 0;
  let open: (typeof sorted)[number] | null = null;
  const openTag = (h: (typeof sorted)[number]) =>
    `<mark class="code-viewer-match${h.active ? ' code-viewer-match--active' : ''}">`;
  const step = () => {
    if (open && count >= open.end) {
      out += '</mark>';
      open = null;
    }
    while (!open && next < sorted.length && sorted[next].end <= count) next++;
    if (!open && next < sorted.length && sorted[next].start <= count) {
      open = sorted[next++];
      out += openTag(open);
    }
  };
  let i = 0;
  step();
  while (i < html.length) {
    if (html[i] === '<') {
      const close = html.indexOf('>', i);
      const end = close < 0 ? html.length : close + 1;
      const tag = html.slice(i, end);
      out += open ? `</mark>${tag}${openTag(open)}` : tag;
      i = end;
      continue;
    }
    const entity = html[i] === '&' ? ENTITY.exec(html.slice(i, i + 40)) : null;
    const len = entity ? entity[0].length : 1;
    out += html.slice(i, i + len);
    i += len;
    count++;
    step();
  }
  if (open) out += '</mark>';
  // Empty marks left by a reopening at a tag with nothing after it.
  return out.replace(
    /<mark class="code-viewer-match(?: code-viewer-match--active)?"><\/mark>/g,
    '',
  );
}
