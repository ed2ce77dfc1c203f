import { ChevronDown, ChevronRight, FileText, Folder, FolderOpen } from 'lucide-react';
import { memo, useEffect, useState, type MouseEvent } from 'react';
import type { FolderNode, TreeNode } from './fileTree';

interface TreeProps {
  nodes: TreeNode[];
  activePath: string;
  onOpenFile(path: string): void;
  onExcludeFolder(folder: string): void;
}

interface MenuState {
  x: number;
  y: number;
  folder: FolderNode;
}

interface LevelProps {
  nodes: TreeNode[];
  depth: number;
  activePath: string;
  onOpenFile(path: string): void;
  onFolderMenu(event: MouseEvent, folder: FolderNode): void;
}

function FolderRow({ node, depth, ...rest }: Omit<LevelProps, 'nodes'> & { node: FolderNode }) {
  // Every folder starts open; the state lives as long as the row.
  const [open, setOpen] = useState(true);
  return (
    <li>
      <button
        type="button"
        className="markdown-tree-row markdown-tree-folder"
        style={{ paddingLeft: 8 + depth * 16 }}
        aria-expanded={open}
        data-folder-path={node.path}
        onClick={() => setOpen((o) => !o)}
        onContextMenu={(event) => rest.onFolderMenu(event, node)}
      >
        {open ? (
          <ChevronDown size={13} aria-hidden="true" />
        ) : (
          <ChevronRight size={13} aria-hidden="true" />
        )}
        {open ? (
          <FolderOpen size={14} aria-hidden="true" />
        ) : (
          <Folder size={14} aria-hidden="true" />
        )}
        <span className="markdown-tree-name">{node.name}</span>
      </button>
      {open && <TreeLevel nodes={node.children} depth={depth + 1} {...rest} />}
    </li>
  );
}

function TreeLevel({ nodes, depth, activePath, onOpenFile, onFolderMenu }: LevelProps) {
  return (
    <ul className="markdown-tree-level" role={depth === 0 ? 'tree' : 'group'}>
      {nodes.map((node) =>
        node.kind === 'folder' ? (
          <FolderRow
            key={`d:${node.path}`}
            node={node}
            depth={depth}
            activePath={activePath}
            onOpenFile={onOpenFile}
            onFolderMenu={onFolderMenu}
          />
        ) : (
          <li key={`f:${node.path}`}>
            <button
              type="button"
              className={`markdown-tree-row markdown-tree-file${node.path === activePath ? ' is-active' : ''}`}
              style={{ paddingLeft: 8 + depth * 16 + 20 }}
              aria-current={node.path === activePath ? 'page' : undefined}
              data-file-path={node.path}
              title={node.path}
              onClick={() => onOpenFile(node.path)}
            >
              <FileText size={14} aria-hidden="true" />
              <span className="markdown-tree-name">{node.name}</span>
            </button>
          </li>
        ),
      )}
    </ul>
  );
}

/**
 * The project's documents by folder; a folder's context menu excludes it from
 * the scan. It re-renders only when its props change: the workspace around it
 * re-renders with every keystroke of the editor.
 */
export const MarkdownFileTree = memo(function MarkdownFileTree({
  nodes,
  activePath,
  onOpenFile,
  onExcludeFolder,
}: TreeProps) {
  const [menu, setMenu] = useState<MenuState | null>(null);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    // Bubble phase: the menu entry's own click runs first.
    window.addEventListener('click', close);
    window.addEventListener('contextmenu', close);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('click', close);
      window.removeEventListener('contextmenu', close);
      window.removeEventListener('keydown', onKey);
    };
  }, [menu]);

  const onFolderMenu = (event: MouseEvent, folder: FolderNode) => {
    event.preventDefault();
    // Keeps this right-click from reaching the window, where it would close the menu again.
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, folder });
  };

  return (
    <>
      <TreeLevel
        nodes={nodes}
        depth={0}
        activePath={activePath}
        onOpenFile={onOpenFile}
        onFolderMenu={onFolderMenu}
      />
      {menu && (
        <div className="markdown-tree-menu" role="menu" style={{ left: menu.x, top: menu.y }}>
          <button
            type="button"
            role="menuitem"
            className="markdown-tree-menu-item"
            onClick={() => onExcludeFolder(menu.folder.path)}
          >
            <span>Exclude folder from markdown scan</span>
            <span className="markdown-tree-menu-detail">{menu.folder.name}</span>
          </button>
        </div>
      )}
    </>
  );
});
