// The document list as a tree, and the document shown when none is asked for.

import type { MarkdownEntry } from './types';

export interface FolderNode {
  kind: 'folder';
  name: string;
  /** Project-relative path of the folder. */
  path: string;
  children: TreeNode[];
}

export interface FileNode {
  kind: 'file';
  name: string;
  path: string;
}

export type TreeNode = FolderNode | FileNode;

const collator = new Intl.Collator();
const compareText = (a: string, b: string) => collator.compare(a, b);

function sortLevel(nodes: TreeNode[]): TreeNode[] {
  const folders = nodes.filter((n): n is FolderNode => n.kind === 'folder');
  const files = nodes.filter((n): n is FileNode => n.kind === 'file');
  folders.sort((a, b) => compareText(a.name, b.name));
  files.sort((a, b) => compareText(a.name, b.name));
  for (const folder of folders) folder.children = sortLevel(folder.children);
  return [...folders, ...files];
}

/** Folders and files of the listing, folders first at every level, each group by name. */
export function buildFileTree(entries: readonly Pick<MarkdownEntry, 'path'>[]): TreeNode[] {
  const root: TreeNode[] = [];
  // Folders by path: a search of each level's nodes would make a large flat
  // folder cost the square of its size.
  const folders = new Map<string, FolderNode>();
  for (const entry of entries) {
    const parts = entry.path.split('/');
    let level = root;
    let path = '';
    for (let i = 0; i < parts.length - 1; i++) {
      path = i === 0 ? parts[0] : `${path}/${parts[i]}`;
      let folder = folders.get(path);
      if (!folder) {
        folder = { kind: 'folder', name: parts[i], path, children: [] };
        folders.set(path, folder);
        level.push(folder);
      }
      level = folder.children;
    }
    level.push({ kind: 'file', name: parts[parts.length - 1], path: entry.path });
  }
  return sortLevel(root);
}

/** Root documents that a project's readers expect to land on, best first. */
const DEFAULT_NAMES = ['index.md', 'readme.md', 'agent.md', 'agents.md', 'claude.md'];

/** The document to show when the URL names none (or one that is gone); "" for no entries. */
export function pickDefaultDocument(
  entries: readonly Pick<MarkdownEntry, 'path' | 'name' | 'dir'>[],
): string {
  const rootEntries = entries.filter((e) => e.dir === '.');
  for (const wanted of DEFAULT_NAMES) {
    const found = rootEntries.find((e) => e.name.toLowerCase() === wanted);
    if (found) return found.path;
  }
  const firstPath = (list: readonly { path: string }[]) =>
    list.map((e) => e.path).sort(compareText)[0] ?? '';
  return firstPath(rootEntries) || firstPath(entries);
}
