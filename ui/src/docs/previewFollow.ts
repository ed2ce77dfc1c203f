// The editor's preview follows the part of the source being edited. Rendered
// headings carry the source line they were written on; a line between two
// headings is placed in proportion between their rendered positions, so that
// the preview moves with the cursor through long sections too.

/** A rendered place of the preview and the source line it was written on. */
export interface LineAnchor {
  line: number;
  /** Its distance from the top of the preview's content, in pixels. */
  top: number;
}

/**
 * Where in the preview's content (pixels from its top) source `line` of
 * `lines` is shown, from the anchors (in any order). The first line is at
 * the top and the line after the last at `height`, the content's height.
 */
export function previewOffsetForLine(
  line: number,
  lines: number,
  anchors: readonly LineAnchor[],
  height: number,
): number {
  const points = [
    { line: 1, top: 0 },
    ...anchors.filter((a) => a.line >= 1 && a.line <= lines),
    { line: lines + 1, top: height },
  ].sort((a, b) => a.line - b.line || a.top - b.top);
  let before = points[0];
  let after = points[points.length - 1];
  for (const p of points) {
    if (p.line <= line) before = p;
    if (p.line > line) {
      after = p;
      break;
    }
  }
  if (after.line === before.line) return before.top;
  const share = (line - before.line) / (after.line - before.line);
  return before.top + share * Math.max(0, after.top - before.top);
}

/** The anchors of a rendered preview: its headings' source lines and positions. */
export function lineAnchors(content: HTMLElement): LineAnchor[] {
  const origin = content.getBoundingClientRect().top;
  return Array.from(content.querySelectorAll<HTMLElement>('[data-source-line]'), (e) => ({
    line: Number(e.getAttribute('data-source-line')),
    top: e.getBoundingClientRect().top - origin,
  })).filter((a) => Number.isFinite(a.line));
}

/** Scrolls the preview so that source `line` shows a third of the way down. */
export function followSourceLine(scroller: HTMLElement, line: number, lines: number): void {
  const content = scroller.firstElementChild as HTMLElement | null;
  if (!content) return;
  const top =
    content.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
  const at = previewOffsetForLine(line, lines, lineAnchors(content), content.offsetHeight);
  scroller.scrollTop = Math.max(0, top + at - scroller.clientHeight / 3);
}
