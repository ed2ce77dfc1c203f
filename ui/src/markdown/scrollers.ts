// Code blocks and tables scroll sideways when they are wider than the
// document. A box that can scroll is a layer the web view goes through on
// every frame, typing in the editor beside the preview included, and a long
// document holds hundreds of them: the boxes start as scrollers, and those
// whose content fits are made plain once the page has laid them out, and
// again whenever the document's width changes.

const SCROLLING_BOXES = '.md-code-pre, .md-table-wrap';
/** A box whose content fits its width: it need not scroll. */
export const FITS_CLASS = 'md-fits';

/** Marks the boxes in `root` whose content fits, and unmarks those it no longer fits. */
export function markFittingBoxes(root: Element): void {
  const boxes = Array.from(root.querySelectorAll(SCROLLING_BOXES));
  // Every width first, then the changes: a change between two reads would
  // have the page lay itself out again for the next one.
  const fits = boxes.map((box) => box.scrollWidth <= box.clientWidth);
  boxes.forEach((box, i) => {
    if (fits[i] !== box.classList.contains(FITS_CLASS)) box.classList.toggle(FITS_CLASS, fits[i]);
  });
}

/**
 * Keeps the marks of `root` up to date: after the frame that lays out its
 * current content, and after every change of its width. Returns a function
 * that stops it.
 */
export function watchFittingBoxes(root: Element): { contentChanged(): void; stop(): void } {
  let frame = 0;
  let timer = 0;
  const schedule = () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
    // After the frame that lays the content out: its widths are known then.
    frame = requestAnimationFrame(() => {
      timer = window.setTimeout(() => markFittingBoxes(root), 0);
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
