// Code blocks and tables scroll sideways when their content is wider than
// the document. A box that can scroll is a layer the web view goes through
// on every frame, typing in the editor beside the preview included, and a
// long document holds hundreds of them. In the live view the boxes are plain
// (stylesheet: `.md-live`), and those whose content is wider are made
// scrollers once the page has laid them out, and again whenever the
// document's width changes. Most content fits, so few boxes ever change.

const SCROLLING_BOXES = '.md-code-pre, .md-table-wrap';
/** A box whose content is wider than it: it scrolls. */
export const WIDE_CLASS = 'md-wide';

/** Marks the boxes in `root` whose content is wider than they are, and unmarks those it now fits. */
export function markWideBoxes(root: Element): void {
  const boxes = Array.from(root.querySelectorAll(SCROLLING_BOXES));
  // Every width first, then the changes: a change between two reads would
  // have the page lay itself out again for the next one.
  const wide = boxes.map((box) => box.scrollWidth > box.clientWidth);
  boxes.forEach((box, i) => {
    if (wide[i] !== box.classList.contains(WIDE_CLASS)) box.classList.toggle(WIDE_CLASS, wide[i]);
  });
}

/**
 * Keeps the marks of `root` up to date: after the frame that lays out new
 * content (`contentChanged`), and after every change of its width.
 */
export function watchWideBoxes(root: Element): { contentChanged(): void; stop(): void } {
  let frame = 0;
  let timer = 0;
  const schedule = () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    // After the frame that lays the content out: its widths are known then.
    frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => markWideBoxes(root), 0);
    });
  };
  let width = -1;
  const resized =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver(([entry]) => {
          const next = entry.contentRect.width;
          if (next === width) return;
          width = next;
          schedule();
        });
  resized?.observe(root);
  return {
    contentChanged: schedule,
    stop() {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      resized?.disconnect();
    },
  };
}
