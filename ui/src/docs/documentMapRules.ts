// The document map's arithmetic, apart from the DOM: which heading the
// reader is at, where a jump to a heading scrolls, and the entries drawn.

import type { HeadingNode } from '../markdown';

/**
 * The index of the last heading whose top is at most `edge`; the first when
 * none is. `topOf` is called for O(log n) headings only: the headings are in
 * document order, so their tops only grow, and a long document's thousands
 * of headings must not all be measured on every scroll.
 */
export function activeHeadingIndex(
  count: number,
  topOf: (i: number) => number,
  edge: number,
): number {
  let low = 0;
  let high = count - 1;
  let found = 0;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (topOf(mid) <= edge) {
      found = mid;
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return found;
}

/**
 * The scroll position that puts a heading `gap` pixels below the reader's
 * edge (`readingTop`, in the same viewport coordinates as `headingTop`);
 * never below 0.
 */
export function headingJumpTop(
  scrollTop: number,
  headingTop: number,
  readingTop: number,
  gap: number,
): number {
  return Math.max(0, scrollTop + headingTop - readingTop - gap);
}

/** One entry of the outline as drawn: a node, how deep it sits, and whether its children follow. */
export interface OutlineRow {
  node: HeadingNode;
  depth: number;
  open: boolean;
}

/**
 * The outline's entries in the order they are drawn, depth first; the
 * children of closed nodes are left out. A flat list, so that only the
 * entries in view need elements: a megabyte document has thousands.
 */
export function flattenOutline(
  tree: readonly HeadingNode[],
  closed: ReadonlySet<string>,
): OutlineRow[] {
  const rows: OutlineRow[] = [];
  const visit = (nodes: readonly HeadingNode[], depth: number) => {
    for (const node of nodes) {
      const open = !closed.has(node.id);
      rows.push({ node, depth, open });
      if (open && node.children.length > 0) visit(node.children, depth + 1);
    }
  };
  visit(tree, 0);
  return rows;
}
