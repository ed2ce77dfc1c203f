// Find in the open document: the matches in its source text, their marks in
// the rendered document kept alive while the document changes under them
// (diagrams and code finish later, large documents arrive in pieces), the
// active match, and the jump handed over by quick search.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  clearRenderedHighlights,
  matchMarker,
  scrollToElement,
  setActiveHighlight,
} from './highlight';
import { findSourceMatches, type SourceMatch } from './search';

/** A jump from quick search: open `path` with `query` found and its `occurrence` (from 0) active. */
export interface PendingJump {
  path: string;
  query: string;
  occurrence: number;
}

export interface FindOptions {
  /** The text searched (the draft while editing). */
  text: string;
  /** The open document's path: a new one clears the query. */
  documentPath: string;
  /** The element holding the rendered document; null while there is none. */
  container: HTMLElement | null;
  /** The element that scrolls it. */
  scroller: HTMLElement | null;
  pendingJump: PendingJump | null;
  /** The pending jump is over (done, or given up). */
  onJumpDone(): void;
  /** A jump is being applied: the find box must be shown. */
  onJumpStart(): void;
}

export interface FindState {
  query: string;
  /** Typing: the query, and the first match active. */
  setQuery(query: string): void;
  matches: SourceMatch[];
  active: number;
  setActive(index: number): void;
  step(delta: -1 | 1): void;
  inputRef: React.RefObject<HTMLInputElement | null>;
  /** Gives the input the focus, its text selected, on the next frame. */
  focus(): void;
}

const MARK_GAP = 96;
/** The longest stretch of marking per task, in ms. */
const SLICE_MS = 8;
const JUMP_FRAMES = 30;

export function useFindInDocument({
  text,
  documentPath,
  container,
  scroller,
  pendingJump,
  onJumpDone,
  onJumpStart,
}: FindOptions): FindState {
  const [query, setQueryState] = useState('');
  const [active, setActiveState] = useState(0);
  const [shownPath, setShownPath] = useState(documentPath);
  if (shownPath !== documentPath) {
    setShownPath(documentPath);
    setQueryState('');
    setActiveState(0);
  }
  const matches = useMemo(() => findSourceMatches(text, query), [text, query]);
  // When the list shrinks below the active match, the last one is.
  const activeIndex = matches.length > 0 ? Math.min(active, matches.length - 1) : 0;

  const marks = useRef<HTMLElement[]>([]);
  // The active match is to be scrolled to once its mark exists.
  const scrollWanted = useRef(false);
  const marking = useRef(false);
  const [marksVersion, setMarksVersion] = useState(0);
  const latest = useRef({ activeIndex, matches: matches.length });
  useEffect(() => {
    latest.current = { activeIndex, matches: matches.length };
  });

  // ---- the marks ----
  useEffect(() => {
    if (!container) return;
    // A long document is marked a stretch per task, so that a keystroke
    // holds the page for one stretch and the marks near the start (where
    // the first match is) come first; the next keystroke stops the rest.
    let slice = 0;
    let observer: MutationObserver | null = null;
    const build = () => {
      clearTimeout(slice);
      scrollWanted.current = false;
      const mark = matchMarker(container, query);
      marks.current = [];
      const stretch = () => {
        const until = performance.now() + SLICE_MS;
        const { marks: more, done } = mark(() => performance.now() >= until);
        if (more.length > 0) marks.current = marks.current.concat(more);
        // The marks just made are no change of the document.
        observer?.takeRecords();
        setActiveHighlight(marks.current, latest.current.activeIndex);
        marking.current = !done;
        // With fewer marks than matches in the end, the last one is scrolled to.
        if (scrollWanted.current && (done || marks.current.length > latest.current.activeIndex)) {
          scrollWanted.current = false;
          scrollToActive(latest.current.activeIndex);
        }
        if (done) setMarksVersion((v) => v + 1);
        else slice = window.setTimeout(stretch, 0);
      };
      stretch();
    };
    build();
    if (!query.trim()) return;
    let frame = 0;
    let grew = false;
    observer = new MutationObserver((records) => {
      // The observer also hears the marks being made.
      if (!grew) grew = records.some((r) => [...r.addedNodes].some((n) => n.nodeName !== 'MARK'));
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const lost = marks.current.some((m) => !m.isConnected);
        // A document still arriving in pieces may hold matches not yet
        // marked; a marking still under way reaches them itself.
        const missing = grew && !marking.current && marks.current.length < latest.current.matches;
        grew = false;
        if (lost || missing) build();
      });
    });
    observer.observe(container, { childList: true, subtree: true, characterData: true });
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
      clearTimeout(slice);
      marking.current = false;
      if (container.isConnected) clearRenderedHighlights(container);
      marks.current = [];
    };
    // `scrollToActive` changes with the container, which is watched.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [container, query, text, documentPath]);

  // ---- the active match ----
  // Scrolled on the next frame: the web view reveals the caret of the field
  // typed in after the key's handlers, which would stop a smooth scroll
  // started by them.
  const scrollFrame = useRef(0);
  const scrollToActive = useCallback(
    (index: number) => {
      const mark = setActiveHighlight(marks.current, index);
      cancelAnimationFrame(scrollFrame.current);
      scrollFrame.current = requestAnimationFrame(() => {
        if (mark?.isConnected && scroller && container?.contains(mark))
          scrollToElement(scroller, mark, MARK_GAP);
      });
    },
    [scroller, container],
  );
  useEffect(() => () => cancelAnimationFrame(scrollFrame.current), []);
  useEffect(() => {
    setActiveHighlight(marks.current, activeIndex);
  }, [activeIndex, marksVersion]);
  useEffect(() => {
    if (!query.trim()) return;
    if (!marking.current || marks.current.length > activeIndex) scrollToActive(activeIndex);
    else scrollWanted.current = true;
    // Scrolled when the reader moves to a match or types, not when marks are rebuilt.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activeIndex, query]);

  // ---- a jump from quick search ----
  const applied = useRef<PendingJump | null>(null);
  const done = useRef(onJumpDone);
  const start = useRef(onJumpStart);
  useEffect(() => {
    done.current = onJumpDone;
    start.current = onJumpStart;
  });
  useEffect(() => {
    if (!pendingJump || pendingJump.path !== documentPath || applied.current === pendingJump)
      return;
    applied.current = pendingJump;
    start.current();
    setQueryState(pendingJump.query);
    setActiveState(pendingJump.occurrence);
  }, [pendingJump, documentPath]);
  useEffect(() => {
    const jump = applied.current;
    if (!jump || jump !== pendingJump || !container) return;
    if (documentPath !== jump.path) {
      applied.current = null;
      done.current();
      return;
    }
    // Set by the jump, drawn on the next rendering.
    if (query !== jump.query) return;
    let frames = 0;
    let frame = requestAnimationFrame(function check() {
      const have = marks.current.length;
      // Waits for the occurrence's own mark while a large document arrives.
      if (have > jump.occurrence || (have > 0 && frames >= JUMP_FRAMES)) {
        const index = Math.min(jump.occurrence, have - 1);
        setActiveState(index);
        scrollToActive(index);
        applied.current = null;
        done.current();
      } else if (++frames > JUMP_FRAMES) {
        applied.current = null;
        done.current();
      } else {
        frame = requestAnimationFrame(check);
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [pendingJump, container, documentPath, query, scrollToActive]);

  const inputRef = useRef<HTMLInputElement>(null);
  const focus = useCallback(() => {
    requestAnimationFrame(() => {
      inputRef.current?.focus();
      inputRef.current?.select();
    });
  }, []);

  const setQuery = useCallback((next: string) => {
    setQueryState(next);
    setActiveState(0);
    // The reader's own query replaces a jump still waiting for its marks.
    if (applied.current) {
      applied.current = null;
      done.current();
    }
  }, []);
  const setActive = useCallback(
    (index: number) => {
      setActiveState(index);
      // Choosing the match already active scrolls to it again.
      if (index === latest.current.activeIndex) scrollToActive(index);
    },
    [scrollToActive],
  );
  const step = useCallback((delta: -1 | 1) => {
    const { activeIndex: at, matches: count } = latest.current;
    if (count === 0) return;
    setActiveState((at + delta + count) % count);
  }, []);

  return { query, setQuery, matches, active: activeIndex, setActive, step, inputRef, focus };
}
