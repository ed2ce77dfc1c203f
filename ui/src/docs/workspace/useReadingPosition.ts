// Where the reader is in the open document: Back and Forward return to the
// position a document had when it was left, a link to `doc.md#part` opens at
// that part, any other newly opened document at its top; and jumps within the
// document stop below the sticky document header instead of under it.

import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { useLocation, useNavigationType } from 'react-router';
import { jumpToFragment } from '../../markdown';

/** Scroll positions of the main column by router history entry, for this page load. */
const positions = new Map<string, number>();
const POSITIONS_KEPT = 200;

function remember(key: string, top: number): void {
  positions.delete(key);
  positions.set(key, top);
  if (positions.size > POSITIONS_KEPT) positions.delete(positions.keys().next().value!);
}

// A document renders after it has loaded, a large one in parts: the position
// is tried again on each frame until it holds, for at most this long after
// the document last grew (and never longer than the limit), or until the
// reader scrolls or moves on.
const SETTLE_MS = 3000;
const SETTLE_LIMIT_MS = 60_000;

/**
 * Runs `attempt` now and on each frame until it succeeds or the time is up;
 * `growing` (asked each frame) says that the document is still arriving,
 * which gives it more time. Answers a cancel.
 */
function settle(column: HTMLElement, attempt: () => boolean, growing?: () => boolean): () => void {
  let frame = 0;
  const start = performance.now();
  let until = start + SETTLE_MS;
  const stop = () => {
    cancelAnimationFrame(frame);
    column.removeEventListener('wheel', stop);
    column.removeEventListener('keydown', stop);
    column.removeEventListener('pointerdown', stop);
  };
  const step = () => {
    const now = performance.now();
    if (growing?.()) until = Math.min(now + SETTLE_MS, start + SETTLE_LIMIT_MS);
    if (attempt() || now > until) stop();
    else frame = requestAnimationFrame(step);
  };
  // The reader's own scrolling wins over a position still being sought.
  column.addEventListener('wheel', stop, { passive: true });
  column.addEventListener('keydown', stop);
  column.addEventListener('pointerdown', stop);
  step();
  return stop;
}

/** Scrolls the column to `top`; answers whether it got there (the content may still be short). */
function scrollColumn(column: HTMLElement, top: number): boolean {
  column.scrollTop = top;
  return Math.abs(column.scrollTop - top) < 1;
}

/** The document's rendered content in the column, where fragments are looked for. */
const documentOf = (column: HTMLElement) => column.querySelector<HTMLElement>('.md-document');

/**
 * `column`: the scrolling main column; `shown`: true once the open document's
 * content is on screen (not loading, no error).
 */
export function useReadingPosition(column: RefObject<HTMLElement | null>, shown: boolean): void {
  const location = useLocation();
  const navigationType = useNavigationType();
  const currentKey = useRef(location.key);
  const shownNow = useRef(shown);
  // The position to return to, read as the entry is arrived at: the scroll
  // events of the old content going away come later.
  const returnTo = useRef<number | undefined>(undefined);

  // Set before the next frame's scroll events, which belong to the new entry.
  useLayoutEffect(() => {
    currentKey.current = location.key;
    returnTo.current = navigationType === 'POP' ? positions.get(location.key) : undefined;
    // The navigation's kind goes with its key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [location.key]);
  useLayoutEffect(() => {
    shownNow.current = shown;
  }, [shown]);

  useEffect(() => {
    const element = column.current;
    if (!element) return;
    // Only the reader's place in a shown document counts: a column emptied
    // for the next one scrolls to its top by itself.
    const onScroll = () => {
      if (shownNow.current) remember(currentKey.current, element.scrollTop);
    };
    element.addEventListener('scroll', onScroll, { passive: true });
    return () => element.removeEventListener('scroll', onScroll);
  }, [column, shown]);

  // The sticky header's height, as the column's scroll padding, so that
  // jumps to a heading or a footnote leave it in sight.
  const header = useRef<{ element: HTMLElement | null; observer: ResizeObserver | null }>({
    element: null,
    observer: null,
  });
  useEffect(() => {
    const element = column.current;
    const found = element?.querySelector<HTMLElement>(':scope > .markdown-file-header') ?? null;
    if (found === header.current.element) return;
    header.current.observer?.disconnect();
    header.current = { element: found, observer: null };
    if (!element) return;
    if (!found) {
      element.style.removeProperty('--doc-header-height');
      return;
    }
    const observer = new ResizeObserver(() =>
      element.style.setProperty('--doc-header-height', `${found.offsetHeight}px`),
    );
    observer.observe(found);
    header.current.observer = observer;
  });
  useEffect(() => () => header.current.observer?.disconnect(), []);

  useEffect(() => {
    const element = column.current;
    if (!shown || !element) return;
    const saved = returnTo.current;
    if (saved !== undefined) {
      return settle(element, () => scrollColumn(element, saved));
    }
    if (location.hash) {
      // Jumped again on each frame until the place holds: the document may
      // still grow above the target as its parts are drawn.
      // A large document arrives in pieces, the part it names perhaps
      // seconds after the first: it is waited for while pieces come.
      let last = NaN;
      let pieces = -1;
      const growing = () => {
        const doc = documentOf(element);
        const count = doc ? doc.childElementCount : -1;
        const grew = count !== pieces;
        pieces = count;
        return grew || !doc;
      };
      return settle(
        element,
        () => {
          const doc = documentOf(element);
          if (!doc || !jumpToFragment(doc, location.hash)) return false;
          const held = element.scrollTop === last;
          last = element.scrollTop;
          return held;
        },
        growing,
      );
    }
    scrollColumn(element, 0);
    // Once per history entry and document shown, not on every drawing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown, location.key]);
}
