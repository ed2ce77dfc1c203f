// The tree as the list of rows on screen: what a windowed list draws a
// slice of, and what the keyboard moves through.

import type { TreeNode } from './fileTree';

export interface TreeRow {
  kind: 'folder' | 'file';
  name: string;
  path: string;
  /** 0 for the project root's entries. */
  depth: number;
  /** Folders: whether their children follow. */
  open: boolean;
}

/** The visible rows, depth first; the children of closed folders are left out. */
export function flattenTree(nodes: readonly TreeNode[], closed: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (level: readonly TreeNode[], depth: number) => {
    for (const node of level) {
      if (node.kind === 'file') {
        rows.push({ kind: 'file', name: node.name, path: node.path, depth, open: false });
        continue;
      }
      const open = !closed.has(node.path);
      rows.push({ kind: 'folder', name: node.name, path: node.path, depth, open });
      if (open) visit(node.children, depth + 1);
    }
  };
  visit(nodes, 0);
  return rows;
}

/** The folders that hold `path`, outermost first ("a/b/c.md" → "a", "a/b"). */
export function ancestorFolders(path: string): string[] {
  const parts = path.split('/');
  return parts.slice(0, -1).map((_, i) => parts.slice(0, i + 1).join('/'));
}

/**
 * `closed` without the folders that hold `path`, so that its row is shown;
 * the same set when none of them is closed.
 */
export function openAncestors(closed: ReadonlySet<string>, path: string): ReadonlySet<string> {
  const shut = ancestorFolders(path).filter((folder) => closed.has(folder));
  if (shut.length === 0) return closed;
  const next = new Set(closed);
  for (const folder of shut) next.delete(folder);
  return next;
}

/** The row the keyboard moves to from `index` with `key`; null when it stays. */
export function keyTarget(rows: readonly TreeRow[], index: number, key: string): number | null {
  const last = rows.length - 1;
  if (last < 0) return null;
  switch (key) {
    case 'ArrowDown':
      return Math.min(index + 1, last);
    case 'ArrowUp':
      return Math.max(index - 1, 0);
    case 'Home':
      return 0;
    case 'End':
      return last;
    case 'ArrowLeft': {
      // To the folder that holds the row.
      const depth = rows[index]?.depth ?? 0;
      for (let i = index - 1; i >= 0; i--) if (rows[i].depth < depth) return i;
      return null;
    }
    default:
      return null;
  }
}
