// The marks of find in the rendered document: made around every match of
// the query inside one text node, and taken away again. DOM only, no React.

import { collapseBlanks, escapeRegExp } from './search';

export const MATCH_ATTRIBUTE = 'data-doc-search-match';
export const ACTIVE_ATTRIBUTE = 'data-doc-search-active';
const SKIPPED = new Set(['mark', 'script', 'style']);
const BLANK_ONLY = /^\s*$/;

/** Replaces every find mark inside `root` by its text, joining the text it was cut from. */
export function clearRenderedHighlights(root: Element): void {
  const marks = root.querySelectorAll(`mark[${MATCH_ATTRIBUTE}="true"]`);
  const parents = new Set<Node>();
  for (const mark of marks) {
    const parent = mark.parentNode;
    if (!parent) continue;
    parent.replaceChild(document.createTextNode(mark.textContent ?? ''), mark);
    parents.add(parent);
  }
  for (const parent of parents) parent.normalize();
}

/** Whether a text node is inside an element whose text is not searched. */
function skipped(node: Text, root: Element): boolean {
  for (let e = node.parentElement; e && e !== root; e = e.parentElement)
    if (SKIPPED.has(e.localName)) return true;
  return false;
}

/** Wraps each range of `node` in a find mark; answers the marks in order. */
function markRanges(node: Text, ranges: readonly [number, number][]): HTMLElement[] {
  const text = node.data;
  const pieces = document.createDocumentFragment();
  const marks: HTMLElement[] = [];
  let from = 0;
  for (const [start, end] of ranges) {
    if (start > from) pieces.append(text.slice(from, start));
    const mark = document.createElement('mark');
    mark.setAttribute(MATCH_ATTRIBUTE, 'true');
    mark.setAttribute(ACTIVE_ATTRIBUTE, 'false');
    mark.textContent = text.slice(start, end);
    pieces.append(mark);
    marks.push(mark);
    from = end;
  }
  if (from < text.length) pieces.append(text.slice(from));
  node.replaceWith(pieces);
  return marks;
}

/**
 * Marks the matches of `query` in `root` a stretch of the document at a time:
 * each call of the answered function walks on until `deadline()` says stop
 * (checked every few text nodes), marks what it found, and answers those
 * marks and whether the walk is over. Earlier marks are removed at once.
 */
export function matchMarker(
  root: Element,
  query: string,
): (deadline: () => boolean) => { marks: HTMLElement[]; done: boolean } {
  clearRenderedHighlights(root);
  const wanted = collapseBlanks(query);
  if (!wanted) return () => ({ marks: [], done: true });
  const pattern = new RegExp(escapeRegExp(wanted), 'gi');
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  // The next text node to look at. The walk stands on it between stretches,
  // never on a node that is being cut into marks.
  let next = walker.nextNode() as Text | null;
  return (deadline) => {
    // A document changed since the last stretch (a piece placed, a block
    // redrawn) can leave the walk standing outside it: the walk is over then.
    if (next && !root.contains(next)) next = null;
    // Found first and changed after, so that the walk never meets its own marks.
    const found: { node: Text; ranges: [number, number][] }[] = [];
    for (let seen = 0; next; seen++) {
      if ((seen & 63) === 63 && deadline()) break;
      const node = next;
      next = walker.nextNode() as Text | null;
      const text = node.data;
      if (text.length < wanted.length || BLANK_ONLY.test(text)) continue;
      pattern.lastIndex = 0;
      let m = pattern.exec(text);
      if (!m || skipped(node, root)) continue;
      const ranges: [number, number][] = [];
      for (; m; m = pattern.exec(text)) ranges.push([m.index, m.index + m[0].length]);
      found.push({ node, ranges });
    }
    const marks = found.flatMap(({ node, ranges }) => markRanges(node, ranges));
    return { marks, done: next === null };
  };
}

/**
 * Marks every case-insensitive match of `query` (blank runs collapsed) that
 * lies within one text node of `root`; answers the marks in document order.
 * Earlier marks are removed first.
 */
export function highlightRenderedMatches(root: Element, query: string): HTMLElement[] {
  return matchMarker(root, query)(() => false).marks;
}

/** Makes the mark at `index` (or the last, when there are fewer) the active one; answers it. */
export function setActiveHighlight(
  marks: readonly HTMLElement[],
  index: number,
): HTMLElement | null {
  if (marks.length === 0) return null;
  const active = Math.max(0, Math.min(index, marks.length - 1));
  // Only the marks whose state changes are touched: a short query can make
  // tens of thousands of them.
  marks.forEach((mark, i) => {
    const value = i === active ? 'true' : 'false';
    if (mark.getAttribute(ACTIVE_ATTRIBUTE) !== value) mark.setAttribute(ACTIVE_ATTRIBUTE, value);
  });
  return marks[active];
}

/** Scrolls `scroller` smoothly so that `element` sits `gap` pixels below its reading edge (below its sticky header). */
export function scrollToElement(scroller: HTMLElement, element: HTMLElement, gap: number): void {
  // The scroller's scroll padding keeps its sticky header clear: the gap is
  // counted below it, whatever height the header has.
  const padding = parseFloat(getComputedStyle(scroller).scrollPaddingTop) || 0;
  const top =
    scroller.scrollTop + element.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  scroller.scrollTo({ top: Math.max(0, top - padding - gap), behavior: 'smooth' });
}

/**
 * Scrolls `list` (and nothing around it, unlike `scrollIntoView`) so that
 * `item` is in view, by the nearest edge.
 */
export function revealInList(list: HTMLElement, item: Element | null): void {
  if (!item) return;
  const box = item.getBoundingClientRect();
  const view = list.getBoundingClientRect();
  if (box.top < view.top) list.scrollTop -= view.top - box.top;
  else if (box.bottom > view.bottom) list.scrollTop += box.bottom - view.bottom;
}
