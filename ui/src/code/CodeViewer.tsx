import { useVirtualizer } from '@tanstack/react-virtual';
import {
  CaseSensitive,
  ChevronDown,
  ChevronUp,
  FileText,
  Maximize2,
  Minimize2,
  Search,
  Table2,
  WholeWord,
  X,
} from 'lucide-react';
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { createPortal } from 'react-dom';
import { highlightInBackground } from './codeWorker';
import { DelimitedTable } from './DelimitedTable';
import { findInLines, markMatchesInHtml, MAX_HITS, type Hit } from './find';
import { escapeHtml, plainReason } from './highlightLines';
import { loadCodeFile, loadLargeText, type CodeFile } from './loadCodeFile';
import {
  formatRanges,
  initialScrollTop,
  isDelimitedPath,
  readMaximized,
  writeMaximized,
} from './viewerPrefs';
import './codeViewer.css';

export interface ViewerRange {
  first: number;
  last: number;
}

/** A project file to show, with the lines to mark. */
export interface ViewerTarget {
  path: string;
  ranges: readonly ViewerRange[];
}

export interface CodeViewerProps {
  target: ViewerTarget | null;
  projectId: string | null;
  onClose: () => void;
}

const ROW_HEIGHT = 20;
const PADDING_Y = 8;
// Rows drawn beyond the visible ones, so that a quick scroll shows no gap.
const OVERSCAN = 12;
const ROW_SLOTS = 256;

type ViewMode = 'text' | 'table';

function rangesKey(ranges: readonly ViewerRange[]): string {
  return ranges.map((r) => `${r.first}-${r.last}`).join(',');
}

function inRanges(line: number, ranges: readonly ViewerRange[]): boolean {
  return ranges.some((r) => line >= r.first && line <= r.last);
}

interface LineRowProps {
  html: string;
  number: number;
  highlighted: boolean;
  gutterWidth: string;
  top: number;
}

const LineRow = memo(function LineRow({
  html,
  number,
  highlighted,
  gutterWidth,
  top,
}: LineRowProps) {
  return (
    <div
      className="code-viewer-line"
      data-line={number}
      data-highlighted={highlighted ? 'true' : undefined}
      style={{ transform: `translateY(${top}px)` }}
    >
      <span
        className="code-viewer-gutter"
        data-line-number={number}
        style={{ width: gutterWidth }}
        aria-hidden="true"
      />
      {html ? (
        <span className="code-viewer-text" dangerouslySetInnerHTML={{ __html: html }} />
      ) : (
        <span className="code-viewer-text">
          <br />
        </span>
      )}
    </div>
  );
});

/** The file's state for one target: loaded, failed, or on its way. */
function useCodeFile(path: string | null, projectId: string | null) {
  const [state, setState] = useState<{
    key: string;
    file: CodeFile | null;
    error: string | null;
  } | null>(null);
  const key = `${projectId}\n${path}`;
  useEffect(() => {
    if (path === null) return;
    let current = true;
    loadCodeFile(path, projectId).then(
      (file) => current && setState({ key, file, error: null }),
      (error: unknown) =>
        current &&
        setState({
          key,
          file: null,
          error: error instanceof Error ? error.message : String(error),
        }),
    );
    return () => {
      current = false;
    };
  }, [key, path, projectId]);
  return state?.key === key ? state : { key, file: null, error: null };
}

/** A file's text, for the text view. */
interface TextFile {
  name: string;
  content: string;
}

const texts = new WeakMap<CodeFile, TextFile>();

/**
 * The file's text for the text view: at once when the read command brought
 * it, else read when the text view first shows (a large table never needs it
 * on the page).
 */
function useFileText(
  file: CodeFile | null,
  path: string,
  projectId: string | null,
  enabled: boolean,
): { text: TextFile | null; error: string | null } {
  const [state, setState] = useState<{ file: CodeFile; error: string | null } | null>(null);
  const inline = file && file.content !== null;
  useEffect(() => {
    if (!file || inline || !enabled || texts.has(file)) return;
    let current = true;
    loadLargeText(path, projectId).then(
      (content) => {
        texts.set(file, { name: file.name, content });
        if (current) setState({ file, error: null });
      },
      (error: unknown) =>
        current &&
        setState({ file, error: error instanceof Error ? error.message : String(error) }),
    );
    return () => {
      current = false;
    };
  }, [file, inline, enabled, path, projectId]);
  if (!file || !enabled) return { text: null, error: null };
  if (file.content !== null) {
    let text = texts.get(file);
    if (!text) {
      text = { name: file.name, content: file.content };
      texts.set(file, text);
    }
    return { text, error: null };
  }
  const error = state?.file === file ? state.error : null;
  return { text: texts.get(file) ?? null, error };
}

/** Highlighted lines of a file, or null while the worker is at it. */
function useHighlighted(file: TextFile | null, enabled: boolean): string[] | null {
  const [state, setState] = useState<{ file: TextFile; lines: string[] } | null>(null);
  useEffect(() => {
    if (!file || !enabled || plainReason(file.content)) return;
    let current = true;
    highlightInBackground(file.content, file.name).then(
      (lines) => current && setState({ file, lines }),
      () => {
        // Stays plain.
      },
    );
    return () => {
      current = false;
    };
  }, [file, enabled]);
  return state && state.file === file ? state.lines : null;
}

const NO_LINES: readonly string[] = [];
// Lines of each loaded file, cut when its text view first shows and dropped with the file.
const cutLines = new WeakMap<TextFile, string[]>();

/** The file's lines for the text view; none while the table shows. */
function textLinesOf(file: TextFile | null, enabled: boolean): readonly string[] {
  if (!file || !enabled) return NO_LINES;
  let lines = cutLines.get(file);
  if (!lines) {
    lines = file.content.split('\n');
    cutLines.set(file, lines);
  }
  return lines;
}

interface CodeLinesProps {
  lines: readonly string[];
  highlighted: readonly string[] | null;
  hitsByLine: ReadonlyMap<number, { first: number; hits: Hit[] }>;
  activeIndex: number;
  ranges: readonly ViewerRange[];
  digits: number;
  longest: number;
  scrollRef: RefObject<HTMLDivElement | null>;
}

/**
 * The rows in view. Scrolling re-renders this alone, not the dialog around
 * it: a frame's script is the rows that come in and nothing else.
 */
const CodeLines = memo(function CodeLines({
  lines,
  highlighted,
  hitsByLine,
  activeIndex,
  ranges,
  digits,
  longest,
  scrollRef,
}: CodeLinesProps) {
  // The virtualiser's own state drives its re-renders; nothing of it is memoised here.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    paddingStart: PADDING_Y,
    paddingEnd: PADDING_Y,
    // The body is laid out already when the lines come: its height until measured.
    initialRect: { width: 0, height: scrollRef.current?.clientHeight || 600 },
  });
  const gutterWidth = `calc(${digits}ch + 26px)`;
  const items = virtualizer.getVirtualItems();
  // Rows are keyed by slot, not by line: the drawn lines are contiguous, so a
  // slot is unique among them, and a row leaving on scroll is reused for one
  // coming in instead of being torn down and built again.
  const slots = Math.max(ROW_SLOTS, items.length);
  return (
    <div
      className="code-viewer-code"
      style={{
        height: virtualizer.getTotalSize(),
        minWidth: `calc(${digits + longest}ch + 26px + 24px)`,
      }}
    >
      {items.map((item) => {
        const i = item.index;
        const lineHits = hitsByLine.get(i);
        const markup = highlighted ? highlighted[i] : escapeHtml(lines[i]);
        const html = lineHits
          ? markMatchesInHtml(markup, lineHits.hits, activeIndex - lineHits.first)
          : markup;
        return (
          <LineRow
            key={i % slots}
            html={html}
            number={i + 1}
            highlighted={inRanges(i + 1, ranges)}
            gutterWidth={gutterWidth}
            top={item.start}
          />
        );
      })}
    </div>
  );
});

/** The code viewer dialog; renders nothing without a target. */
export default function CodeViewer({ target, projectId, onClose }: CodeViewerProps) {
  if (!target) return null;
  return <CodeViewerDialog target={target} projectId={projectId} onClose={onClose} />;
}

/** An icon button of the viewer's header and search bar; `pressed` makes it a toggle. */
function ViewerButton({
  label,
  title,
  pressed,
  disabled,
  onClick,
  children,
}: {
  label: string;
  title: string;
  pressed?: boolean;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={`code-viewer-button${pressed ? ' is-on' : ''}`}
      aria-label={label}
      aria-pressed={pressed}
      title={title}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

function CodeViewerDialog({
  target,
  projectId,
  onClose,
}: {
  target: ViewerTarget;
  projectId: string | null;
  onClose: () => void;
}) {
  const { path, ranges } = target;
  const delimited = isDelimitedPath(path);
  const targetKey = `${path}\n${rangesKey(ranges)}`;
  const [mode, setMode] = useState<{ key: string; mode: ViewMode }>(() => ({
    key: targetKey,
    mode: ranges.length > 0 ? 'text' : 'table',
  }));
  const viewMode: ViewMode =
    mode.key === targetKey ? mode.mode : ranges.length > 0 ? 'text' : 'table';
  const tableMode = delimited && viewMode === 'table';
  const [maximized, setMaximized] = useState(readMaximized);
  const { file, error: fileError } = useCodeFile(path, projectId);
  const textMode = !tableMode;
  const { text: textFile, error: textError } = useFileText(file, path, projectId, textMode);
  const error = fileError ?? textError;
  const highlighted = useHighlighted(textFile, textMode);
  // The raw lines are cut only for the text view: a large table never pays
  // for them. Without colours a line is escaped when it is drawn, not before.
  const textLines = textLinesOf(textFile, textMode);
  const lines: readonly string[] | null = textMode && textFile ? (highlighted ?? textLines) : null;
  const hasLines = lines !== null;
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState('');
  const [matchCase, setMatchCase] = useState(false);
  const [wholeWord, setWholeWord] = useState(false);
  const [active, setActive] = useState(0);
  const scrollRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const filterRef = useRef<HTMLInputElement>(null);
  const dialogRef = useRef<HTMLDivElement>(null);

  const toggleMaximized = useCallback(() => {
    setMaximized((m) => {
      writeMaximized(!m);
      return !m;
    });
  }, []);

  // Find: on a deferred copy of the query, and only while the bar is open.
  const deferredQuery = useDeferredValue(query);
  const lowerLines = useMemo(
    () => (searchOpen && !matchCase ? textLines.map((l) => l.toLowerCase()) : undefined),
    [searchOpen, matchCase, textLines],
  );
  const hits = useMemo<Hit[]>(
    () =>
      searchOpen && textMode && hasLines && deferredQuery
        ? findInLines(textLines, deferredQuery, matchCase, wholeWord, lowerLines)
        : [],
    // The colours arriving change no hit: only whether there are lines counts.
    [searchOpen, textMode, hasLines, deferredQuery, textLines, matchCase, wholeWord, lowerLines],
  );
  const hitsByLine = useMemo(() => {
    const map = new Map<number, { first: number; hits: Hit[] }>();
    hits.forEach((hit, i) => {
      const entry = map.get(hit.line);
      if (entry) entry.hits.push(hit);
      else map.set(hit.line, { first: i, hits: [hit] });
    });
    return map;
  }, [hits]);
  const activeIndex = hits.length ? Math.min(active, hits.length - 1) : -1;

  const scrollToHit = useCallback((index: number, list: Hit[]) => {
    const el = scrollRef.current;
    const hit = list[index];
    if (!el || !hit) return;
    el.scrollTop = Math.max(
      0,
      PADDING_Y + hit.line * ROW_HEIGHT - el.clientHeight / 2 + ROW_HEIGHT / 2,
    );
    requestAnimationFrame(() => {
      el.querySelector('.code-viewer-match--active')?.scrollIntoView({
        block: 'nearest',
        inline: 'nearest',
      });
    });
  }, []);

  // A new hit list: the first hit on or below the first visible line.
  useLayoutEffect(() => {
    if (hits.length === 0) return;
    const top = Math.floor((scrollRef.current?.scrollTop ?? 0) / ROW_HEIGHT);
    const index = Math.max(
      0,
      hits.findIndex((h) => h.line >= top),
    );
    setActive(index);
    scrollToHit(index, hits);
  }, [hits, scrollToHit]);

  const step = useCallback(
    (delta: number) => {
      if (hits.length === 0) return;
      const next = (activeIndex + delta + hits.length) % hits.length;
      setActive(next);
      scrollToHit(next, hits);
    },
    [hits, activeIndex, scrollToHit],
  );

  // The first referenced line, with five above it, once the text is there.
  const scrolledFor = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (!lines || !textMode || scrolledFor.current === targetKey) return;
    scrolledFor.current = targetKey;
    const el = scrollRef.current;
    if (el && ranges.length > 0) el.scrollTop = initialScrollTop(ranges, ROW_HEIGHT);
  }, [lines, textMode, targetKey, ranges]);

  const openFind = useCallback(() => {
    if (tableMode) {
      filterRef.current?.focus();
      filterRef.current?.select();
      return;
    }
    setSearchOpen(true);
    requestAnimationFrame(() => {
      searchRef.current?.focus();
      searchRef.current?.select();
    });
  }, [tableMode]);

  // Keys while the dialog is open come here first.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = e.ctrlKey || e.metaKey;
      const consume = () => {
        e.preventDefault();
        e.stopPropagation();
      };
      if (mod && !e.altKey && e.key.toLowerCase() === 'f') {
        consume();
        openFind();
      } else if (mod && !e.altKey && e.key.toLowerCase() === 'g') {
        consume();
        if (!tableMode && searchOpen) step(e.shiftKey ? -1 : 1);
        else openFind();
      } else if (
        e.altKey &&
        !mod &&
        searchOpen &&
        !tableMode &&
        (e.code === 'KeyW' || e.code === 'KeyC')
      ) {
        consume();
        if (e.code === 'KeyW') setWholeWord((w) => !w);
        else setMatchCase((c) => !c);
      } else if (e.key === 'Escape') {
        e.stopPropagation();
        if (searchOpen && !tableMode) setSearchOpen(false);
        else onClose();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [openFind, step, searchOpen, tableMode, onClose]);

  // The dialog takes the focus, and gives it back where it was when it closes.
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    dialogRef.current?.focus({ preventScroll: true });
    return () => {
      if (before?.isConnected) before.focus({ preventScroll: true });
    };
  }, []);

  const onHeaderDoubleClick = (e: ReactMouseEvent) => {
    if ((e.target as Element).closest('button, input, label')) return;
    toggleMaximized();
  };

  const setViewMode = (m: ViewMode) => setMode({ key: targetKey, mode: m });
  const lineCount = lines?.length ?? 0;
  const digits = Math.max(3, String(lineCount).length);
  const longest = useMemo(() => {
    let max = 0;
    for (const l of textLines) if (l.length > max) max = l.length;
    return max;
  }, [textLines]);
  const plainNote = textFile && textMode ? plainReason(textFile.content) : null;

  let status = '';
  let statusClass = 'code-viewer-search-status';
  if (deferredQuery) {
    if (hits.length === 0) {
      status = 'No results';
      statusClass += ' code-viewer-search-status--none';
    } else status = `${activeIndex + 1} / ${hits.length}${hits.length >= MAX_HITS ? '+' : ''}`;
  }

  const body = () => {
    if (error) {
      return (
        <div className="code-viewer-message">
          Cannot open <code>{path}</code>: {error}
        </div>
      );
    }
    if (!textFile || !lines) return <div className="code-viewer-message">Loading…</div>;
    return (
      <CodeLines
        lines={lines}
        highlighted={highlighted}
        hitsByLine={hitsByLine}
        activeIndex={activeIndex}
        ranges={ranges}
        digits={digits}
        longest={longest}
        scrollRef={scrollRef}
      />
    );
  };

  return createPortal(
    <div
      className={`code-viewer-overlay${maximized ? ' code-viewer-overlay--maximized' : ''}`}
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={dialogRef}
        className={`code-viewer${maximized ? ' code-viewer--maximized' : ''}`}
        role="dialog"
        aria-modal="true"
        aria-label={`Code preview: ${path}`}
        tabIndex={-1}
      >
        <div className="code-viewer-header" onDoubleClick={onHeaderDoubleClick}>
          <span className="code-viewer-path" title={path}>
            {path}
          </span>
          {ranges.length > 0 ? (
            <span className="code-viewer-ranges">L{formatRanges(ranges)}</span>
          ) : null}
          {delimited ? (
            <div className="code-viewer-toggle" role="group" aria-label="View as">
              <button
                type="button"
                className={tableMode ? 'is-active' : undefined}
                aria-pressed={tableMode}
                title="Show as table"
                onClick={() => setViewMode('table')}
              >
                <Table2 size={14} aria-hidden="true" /> Table
              </button>
              <button
                type="button"
                className={!tableMode ? 'is-active' : undefined}
                aria-pressed={!tableMode}
                title="Show raw text"
                onClick={() => setViewMode('text')}
              >
                <FileText size={14} aria-hidden="true" /> Text
              </button>
            </div>
          ) : null}
          <span className="code-viewer-spacer" />
          {plainNote ? <span className="code-viewer-note">{plainNote}</span> : null}
          {textMode && textFile && !plainNote && !highlighted ? (
            <span className="code-viewer-note">Highlighting…</span>
          ) : null}
          {textMode && lines ? <span className="code-viewer-count">{lineCount} lines</span> : null}
          <ViewerButton
            label={tableMode ? 'Filter rows' : 'Find in file'}
            title={tableMode ? 'Filter rows (Ctrl+F / ⌘F)' : 'Find in file (Ctrl+F / ⌘F)'}
            onClick={openFind}
          >
            <Search size={14} aria-hidden="true" />
          </ViewerButton>
          <ViewerButton
            label={maximized ? 'Restore default size' : 'Maximize'}
            title={maximized ? 'Restore default size' : 'Maximize to full screen'}
            onClick={toggleMaximized}
          >
            {maximized ? (
              <Minimize2 size={14} aria-hidden="true" />
            ) : (
              <Maximize2 size={14} aria-hidden="true" />
            )}
          </ViewerButton>
          <button
            type="button"
            className="code-viewer-button"
            aria-label="Close code preview"
            onClick={onClose}
          >
            ×
          </button>
        </div>
        {searchOpen && !tableMode ? (
          <div className="code-viewer-search" role="search">
            <input
              ref={searchRef}
              className="code-viewer-search-input"
              aria-label="Find in file"
              placeholder="Find in file"
              value={query}
              onChange={(e) => setQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  step(e.shiftKey ? -1 : 1);
                }
              }}
            />
            <span className={statusClass} aria-live="polite">
              {status}
            </span>
            <ViewerButton
              label="Match case"
              title="Match case (Alt+C)"
              pressed={matchCase}
              onClick={() => setMatchCase((c) => !c)}
            >
              <CaseSensitive size={14} aria-hidden="true" />
            </ViewerButton>
            <ViewerButton
              label="Match whole word"
              title="Match whole word (Alt+W) — off: partial match"
              pressed={wholeWord}
              onClick={() => setWholeWord((w) => !w)}
            >
              <WholeWord size={14} aria-hidden="true" />
            </ViewerButton>
            <ViewerButton
              label="Previous match"
              title="Previous match (Shift+Enter)"
              disabled={hits.length === 0}
              onClick={() => step(-1)}
            >
              <ChevronUp size={14} aria-hidden="true" />
            </ViewerButton>
            <ViewerButton
              label="Next match"
              title="Next match (Enter)"
              disabled={hits.length === 0}
              onClick={() => step(1)}
            >
              <ChevronDown size={14} aria-hidden="true" />
            </ViewerButton>
            <ViewerButton
              label="Close search"
              title="Close search (Esc)"
              onClick={() => setSearchOpen(false)}
            >
              <X size={14} aria-hidden="true" />
            </ViewerButton>
          </div>
        ) : null}
        {tableMode && file ? (
          <DelimitedTable
            content={file.content}
            url={file.url}
            fileName={file.name || path}
            filterInputRef={filterRef}
          />
        ) : (
          <div ref={scrollRef} className="code-viewer-body">
            {body()}
          </div>
        )}
      </div>
    </div>,
    document.body,
  );
}
