import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronRight, ListTree, PanelRightClose, PanelRightOpen } from 'lucide-react';
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react';
import { buildHeadingTree, extractHeadings } from '../markdown';
import {
  activeHeadingIndex,
  flattenOutline,
  headingJumpTop,
  type OutlineRow,
} from './documentMapRules';

export interface DocumentMapProps {
  /** The text whose outline is shown (the draft while editing). */
  text: string;
  /** The element holding the rendered document. */
  container: HTMLElement | null;
  /** The element that scrolls it. */
  scroller: HTMLElement | null;
  /** The URL fragment without "#". */
  fragment: string;
  collapsed: boolean;
  onToggleCollapsed(): void;
  /** The find box, shown above the outline. */
  find: ReactNode;
}

const HEADINGS = '[data-doc-heading="true"]';
const ACTIVE_GAP = 96;
const JUMP_GAP = 24;
/** An entry on one line; longer texts wrap and are measured once drawn. */
const ROW_HEIGHT = 24;
const OVERSCAN = 12;
const NONE_CLOSED: ReadonlySet<string> = new Set();

/** The reader's edge of the scroller: its top, below any sticky header it keeps clear. */
function readingTop(scroller: HTMLElement): number {
  const padding = parseFloat(getComputedStyle(scroller).scrollPaddingTop) || 0;
  return scroller.getBoundingClientRect().top + padding;
}

function headingElement(container: HTMLElement | null, id: string): HTMLElement | null {
  const escaped = CSS.escape(id);
  return (
    container?.querySelector<HTMLElement>(`[data-heading-id="${escaped}"]`) ??
    document.getElementById(id)
  );
}

/** Scrolls so that the heading `id` sits a little below the reader's edge; answers whether it was found. */
function jumpTo(container: HTMLElement | null, scroller: HTMLElement | null, id: string): boolean {
  const heading = headingElement(container, id);
  if (!heading) return false;
  if (scroller?.contains(heading)) {
    const top = headingJumpTop(
      scroller.scrollTop,
      heading.getBoundingClientRect().top,
      readingTop(scroller),
      JUMP_GAP,
    );
    scroller.scrollTo({ top, behavior: 'smooth' });
  } else {
    heading.scrollIntoView({ behavior: 'smooth', block: 'start' });
  }
  return true;
}

interface RowProps {
  row: OutlineRow;
  index: number;
  top: number;
  active: boolean;
  measure(element: HTMLElement | null): void;
  onToggle(id: string): void;
  onJump(id: string): void;
}

/**
 * One entry. Entries are drawn only in and near the view: the outline of a
 * long document (a megabyte holds thousands of headings) drawn whole cost
 * seconds of layout and painting on every new document.
 */
const Row = memo(function Row({ row, index, top, active, measure, onToggle, onJump }: RowProps) {
  const { node, depth, open } = row;
  const hasChildren = node.children.length > 0;
  return (
    <li
      ref={measure}
      data-index={index}
      className={`markdown-map-item level-${node.level}`}
      style={{ transform: `translateY(${top}px)`, ['--map-depth' as string]: depth }}
    >
      <div className="markdown-map-row">
        {hasChildren ? (
          <button
            type="button"
            className="markdown-map-arrow"
            aria-label={`${open ? 'Collapse' : 'Expand'} ${node.text}`}
            aria-expanded={open}
            onClick={() => onToggle(node.id)}
          >
            {open ? (
              <ChevronDown size={12} aria-hidden="true" />
            ) : (
              <ChevronRight size={12} aria-hidden="true" />
            )}
          </button>
        ) : (
          <span className="markdown-map-arrow is-leaf" aria-hidden="true">
            •
          </span>
        )}
        <a
          href={`#${node.id}`}
          className="markdown-map-link"
          data-map-id={node.id}
          aria-current={active ? 'location' : undefined}
          onClick={(event) => {
            event.preventDefault();
            onJump(node.id);
          }}
        >
          {node.text}
        </a>
      </div>
    </li>
  );
});

/** The outline of the open document beside it, with the find box. */
export function DocumentMap({
  text,
  container,
  scroller,
  fragment,
  collapsed,
  onToggleCollapsed,
  find,
}: DocumentMapProps) {
  // The outline of a long document (a megabyte holds thousands of headings)
  // is made after the document's own first screen, not before it.
  const outlined = useDeferredValue(text, '');
  const outline = useMemo(() => extractHeadings(outlined, 4), [outlined]);
  const tree = useMemo(() => buildHeadingTree(outline), [outline]);
  const firstId = outline[0]?.id ?? '';

  // Every node starts expanded, and is again whenever the outline is made anew.
  const [closed, setClosed] = useState<{ outline: unknown; ids: ReadonlySet<string> }>({
    outline,
    ids: new Set(),
  });
  const closedIds = closed.outline === outline ? closed.ids : NONE_CLOSED;
  const toggle = useCallback(
    (id: string) =>
      setClosed((prev) => {
        const ids = new Set(prev.outline === outline ? prev.ids : []);
        if (ids.has(id)) ids.delete(id);
        else ids.add(id);
        return { outline, ids };
      }),
    [outline],
  );

  // A new outline starts at its first heading; a fragment that names a
  // heading makes that one active.
  const named = (id: string) => !!id && outline.some((h) => h.id === id);
  const [activeId, setActiveId] = useState(named(fragment) ? fragment : firstId);
  const [seen, setSeen] = useState({ outline, fragment });
  if (seen.outline !== outline || seen.fragment !== fragment) {
    setSeen({ outline, fragment });
    if (named(fragment)) setActiveId(fragment);
    else if (seen.outline !== outline) setActiveId(firstId);
  }

  // ---- which heading the reader is at ----
  const headings = useRef<HTMLElement[] | null>(null);
  const lastFirstId = useRef(firstId);
  useEffect(() => {
    lastFirstId.current = firstId;
  });
  useEffect(() => {
    if (!container || !scroller) return;
    headings.current = null;
    let frame = 0;
    const update = () => {
      frame = 0;
      headings.current ??= [...container.querySelectorAll<HTMLElement>(HEADINGS)];
      const list = headings.current;
      if (list.length === 0) {
        setActiveId(lastFirstId.current);
        return;
      }
      const edge = readingTop(scroller) + ACTIVE_GAP;
      const index = activeHeadingIndex(
        list.length,
        (i) => list[i].getBoundingClientRect().top,
        edge,
      );
      setActiveId(list[index].dataset.headingId ?? list[index].id);
    };
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(update);
    };
    // The rendered headings change as a large document arrives and blocks finish.
    const observer = new MutationObserver(() => {
      headings.current = null;
      schedule();
    });
    observer.observe(container, { childList: true, subtree: true });
    scroller.addEventListener('scroll', schedule, { passive: true });
    window.addEventListener('resize', schedule);
    schedule();
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
      scroller.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
    };
  }, [container, scroller, outline]);

  // ---- the entries drawn ----
  const rows = useMemo(() => flattenOutline(tree, closedIds), [tree, closedIds]);
  const body = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  // The find box scrolls with the outline above it: the list starts below it.
  const [listTop, setListTop] = useState(0);
  const empty = rows.length === 0;
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const measure = () => setListTop(element.offsetTop);
    measure();
    const observer = new ResizeObserver(measure);
    if (element.previousElementSibling) observer.observe(element.previousElementSibling);
    return () => observer.disconnect();
  }, [collapsed, empty]);
  // The virtualiser's own state drives its re-renders; nothing of it is memoised here.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => body.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    scrollMargin: listTop,
    getItemKey: (index) => rows[index].node.id,
    // Sizes come from the resize observer, after the page's own layout: an
    // entry read as it is drawn would force a layout of the whole page, the
    // new document included, in the middle of its commit.
    measureElement: (element, entry, instance) => {
      const box = entry?.borderBoxSize?.[0];
      if (box) return Math.round(box.blockSize);
      const index = instance.indexFromElement(element);
      return instance.measurementsCache[index]?.size ?? ROW_HEIGHT;
    },
    // Until the body is measured (and in a page without layout) a view of
    // this height is assumed, so the first entries are drawn at once.
    initialRect: { width: 280, height: 800 },
  });
  // The reader's heading stays in the map's view: it may be thousands of
  // entries down, where nothing is drawn.
  const activeIndex = useMemo(
    () => rows.findIndex((row) => row.node.id === activeId),
    [rows, activeId],
  );
  useEffect(() => {
    const shown = virtualizer.range;
    if (activeIndex < 0 || !shown) return;
    if (activeIndex < shown.startIndex || activeIndex > shown.endIndex)
      virtualizer.scrollToIndex(activeIndex, { align: 'auto' });
  }, [virtualizer, activeIndex]);

  const jump = useCallback(
    (id: string) => {
      if (!jumpTo(container, scroller, id)) return;
      // The fragment is written without the router, which would take it for
      // a navigation and jump once more.
      window.history.replaceState(window.history.state, '', `#${encodeURIComponent(id)}`);
      setActiveId(id);
    },
    [container, scroller],
  );

  return (
    <aside className={`markdown-document-map${collapsed ? ' is-collapsed' : ''}`}>
      <div className="markdown-map-header">
        {!collapsed && (
          <>
            <ListTree size={15} aria-hidden="true" />
            <span className="markdown-map-title">Document map</span>
            <span className="markdown-map-count">{outline.length} headings</span>
          </>
        )}
        <button
          type="button"
          className="markdown-map-collapse"
          aria-label={collapsed ? 'Expand document map' : 'Collapse document map'}
          title={collapsed ? 'Expand document map' : 'Collapse document map'}
          onClick={onToggleCollapsed}
        >
          {collapsed ? (
            <PanelRightOpen size={15} aria-hidden="true" />
          ) : (
            <PanelRightClose size={15} aria-hidden="true" />
          )}
        </button>
      </div>
      {!collapsed && (
        <div className="markdown-map-body" ref={body}>
          <div className="markdown-map-find">{find}</div>
          {rows.length === 0 ? (
            <p className="markdown-map-empty">No headings found in this document.</p>
          ) : (
            <ul
              className="markdown-map-tree"
              ref={list}
              style={{ height: virtualizer.getTotalSize() }}
            >
              {virtualizer.getVirtualItems().map((item) => (
                <Row
                  key={item.key}
                  row={rows[item.index]}
                  index={item.index}
                  top={item.start - listTop}
                  active={item.index === activeIndex}
                  measure={virtualizer.measureElement}
                  onToggle={toggle}
                  onJump={jump}
                />
              ))}
            </ul>
          )}
        </div>
      )}
    </aside>
  );
}
