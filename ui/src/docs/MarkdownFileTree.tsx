import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronRight, FileText, Folder, FolderOpen } from 'lucide-react';
import {
  memo,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
} from 'react';
import type { TreeNode } from './fileTree';
import { flattenTree, keyTarget, openAncestors, type TreeRow } from './treeRows';

interface TreeProps {
  nodes: TreeNode[];
  activePath: string;
  onOpenFile(path: string): void;
  onExcludeFolder(folder: string): void;
  /** Documents changed on disk since they were last read: their rows carry a mark. */
  changed?: ReadonlySet<string>;
  /** The list's name for assistive technology. */
  label?: string;
}

interface MenuState {
  x: number;
  y: number;
  folder: TreeRow;
}

/** Every row has this height, so the list can be windowed without measuring rows. */
export const TREE_ROW_HEIGHT = 26;
// Rows drawn beyond each edge of the view, so that scrolling by wheel or
// keyboard does not show blank space before the next rows are drawn.
const OVERSCAN = 15;
const NO_FOLDERS = new Set<string>();

interface RowProps {
  row: TreeRow;
  index: number;
  active: boolean;
  changed: boolean;
  focusable: boolean;
  top: number;
  onRowClick(row: TreeRow, index: number): void;
  onFolderMenu(event: MouseEvent, row: TreeRow): void;
}

const Row = memo(function Row({ row, index, active, changed, focusable, top, ...on }: RowProps) {
  const common = {
    type: 'button' as const,
    role: 'treeitem',
    'aria-level': row.depth + 1,
    'data-index': index,
    tabIndex: focusable ? 0 : -1,
    style: { transform: `translateY(${top}px)` },
    onClick: () => on.onRowClick(row, index),
  };
  if (row.kind === 'folder') {
    return (
      <button
        {...common}
        className="markdown-tree-row markdown-tree-folder"
        aria-expanded={row.open}
        data-folder-path={row.path}
        onContextMenu={(event) => on.onFolderMenu(event, row)}
      >
        <span className="markdown-tree-indent" style={{ width: row.depth * 16 }} />
        {row.open ? (
          <ChevronDown size={13} aria-hidden="true" />
        ) : (
          <ChevronRight size={13} aria-hidden="true" />
        )}
        {row.open ? (
          <FolderOpen size={14} aria-hidden="true" />
        ) : (
          <Folder size={14} aria-hidden="true" />
        )}
        <span className="markdown-tree-name">{row.name}</span>
      </button>
    );
  }
  return (
    <button
      {...common}
      className={`markdown-tree-row markdown-tree-file${active ? ' is-active' : ''}`}
      aria-current={active ? 'page' : undefined}
      aria-selected={active}
      data-file-path={row.path}
      title={row.path}
    >
      <span className="markdown-tree-indent" style={{ width: row.depth * 16 + 20 }} />
      <FileText size={14} aria-hidden="true" />
      <span className="markdown-tree-name">{row.name}</span>
      {changed && (
        <span className="markdown-tree-changed" title="Changed since you last read it">
          <span className="changes-sr">, changed</span>
        </span>
      )}
    </button>
  );
});

/**
 * The project's documents by folder; a folder's context menu excludes it from
 * the scan. Only the rows in view (and a margin) are in the page, so a
 * project of thousands of documents costs no more to draw than a small one.
 * The open document is revealed: its folders open and its row scrolls into
 * view. Arrow keys, Home and End move between rows; Left and Right close and
 * open folders. It re-renders only when its props change: the workspace
 * around it re-renders with every keystroke of the editor.
 */
export const MarkdownFileTree = memo(function MarkdownFileTree({
  nodes,
  activePath,
  onOpenFile,
  onExcludeFolder,
  changed,
  label = 'Documents',
}: TreeProps) {
  const [menu, setMenu] = useState<MenuState | null>(null);
  // Every folder starts open; closed ones are remembered while the tree is shown.
  const [closed, setClosed] = useState<ReadonlySet<string>>(NO_FOLDERS);
  const [revealed, setRevealed] = useState('');
  if (activePath !== revealed) {
    setRevealed(activePath);
    if (activePath) setClosed((c) => openAncestors(c, activePath));
  }
  const rows = useMemo(() => flattenTree(nodes, closed), [nodes, closed]);
  const activeIndex = useMemo(
    () => (activePath ? rows.findIndex((r) => r.kind === 'file' && r.path === activePath) : -1),
    [rows, activePath],
  );
  // The row that Tab reaches: the last one the keyboard or pointer was on.
  const [focusIndex, setFocusIndex] = useState(0);
  const tabIndex = Math.min(focusIndex, rows.length - 1);

  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => TREE_ROW_HEIGHT,
    overscan: OVERSCAN,
    // Until the element is measured (and in a page without layout) a view of
    // this height is assumed, so the first rows are drawn at once.
    initialRect: { width: 260, height: 800 },
  });

  // Scrolls the open document's row into view when another document opens
  // (not when a folder is opened or closed above it, which the person does
  // on purpose), and makes it the row that Tab reaches.
  useEffect(() => {
    if (activeIndex < 0) return;
    virtualizer.scrollToIndex(activeIndex, { align: 'auto' });
    setFocusIndex(activeIndex);
    // `activeIndex` is read, not watched: it moves with every folder opened or closed.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [activePath, activeIndex >= 0]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onKey = (event: globalThis.KeyboardEvent) => {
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

  const toggleFolder = useCallback((path: string, open: boolean) => {
    setClosed((c) => {
      if (c.has(path) !== open) return c;
      const next = new Set(c);
      if (open) next.delete(path);
      else next.add(path);
      return next;
    });
  }, []);

  const onRowClick = useCallback(
    (row: TreeRow, index: number) => {
      setFocusIndex(index);
      if (row.kind === 'folder') toggleFolder(row.path, !row.open);
      else onOpenFile(row.path);
    },
    [toggleFolder, onOpenFile],
  );

  const onFolderMenu = useCallback((event: MouseEvent, folder: TreeRow) => {
    event.preventDefault();
    // Keeps this right-click from reaching the window, where it would close the menu again.
    event.stopPropagation();
    setMenu({ x: event.clientX, y: event.clientY, folder });
  }, []);

  // The row to focus once it is drawn (it may be outside the drawn window).
  const pendingFocus = useRef<number | null>(null);
  useEffect(() => {
    const index = pendingFocus.current;
    if (index === null) return;
    const button = scrollRef.current?.querySelector<HTMLElement>(`[data-index="${index}"]`);
    if (button) {
      pendingFocus.current = null;
      button.focus({ preventScroll: true });
    }
  });

  const moveFocus = (index: number) => {
    setFocusIndex(index);
    virtualizer.scrollToIndex(index, { align: 'auto' });
    pendingFocus.current = index;
    scrollRef.current?.querySelector<HTMLElement>(`[data-index="${index}"]`)?.focus({
      preventScroll: true,
    });
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const target = event.target as HTMLElement;
    const index = Number(target.dataset.index);
    if (!Number.isInteger(index) || !rows[index] || event.altKey || event.ctrlKey || event.metaKey)
      return;
    const row = rows[index];
    if (row.kind === 'folder' && event.key === 'ArrowRight' && !row.open) {
      toggleFolder(row.path, true);
    } else if (row.kind === 'folder' && event.key === 'ArrowLeft' && row.open) {
      toggleFolder(row.path, false);
    } else if (row.kind === 'folder' && event.key === 'ArrowRight') {
      if (rows[index + 1]?.depth > row.depth) moveFocus(index + 1);
    } else {
      const next = keyTarget(rows, index, event.key);
      if (next === null) return;
      moveFocus(next);
    }
    event.preventDefault();
  };

  return (
    <>
      <div
        ref={scrollRef}
        className="markdown-tree-scroll"
        role="tree"
        aria-label={label}
        onKeyDown={onKeyDown}
      >
        <div className="markdown-tree-canvas" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => (
            <Row
              key={`${rows[item.index].kind}:${rows[item.index].path}`}
              row={rows[item.index]}
              index={item.index}
              active={item.index === activeIndex}
              changed={
                rows[item.index].kind === 'file' &&
                changed !== undefined &&
                changed.has(rows[item.index].path)
              }
              focusable={item.index === tabIndex}
              top={item.start}
              onRowClick={onRowClick}
              onFolderMenu={onFolderMenu}
            />
          ))}
        </div>
      </div>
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
