import { useVirtualizer } from '@tanstack/react-virtual';
import { ArrowDown, ArrowUp, ArrowUpDown } from 'lucide-react';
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
  type RefObject,
} from 'react';
import { openTable, type TableSource } from './codeWorker';
import { DELIMITER_NAMES, nextSort, type SortState } from './delimited';
import type { RowSlice, TableInput, TableProgress, TableShape } from './protocol';

export interface TableStats {
  rows: number;
  columns: number;
  shown: number;
}

export interface DelimitedTableProps {
  /** The file's text; null when the table reads it from `url` as it arrives. */
  content: string | null;
  url?: string | null;
  fileName: string;
  filterInputRef?: RefObject<HTMLInputElement | null>;
  onStats?: (stats: TableStats) => void;
}

const ROW_HEIGHT = 28;
const OVERSCAN = 12;
// Rows asked of the worker around the visible ones, so that scrolling a
// little needs no new answer.
const FETCH_MARGIN = 100;
// Rows that come with a new view: more than a tall window shows.
const FIRST_ROWS = 200;

/** The text with every occurrence of `filter` (lower-cased already) marked. */
function markFilter(text: string, filter: string): ReactNode {
  if (!filter) return text;
  const lower = text.toLowerCase();
  // Lower-casing that changes the length (rare letters) would misplace marks.
  if (lower.length !== text.length) return text;
  const parts: ReactNode[] = [];
  let from = 0;
  for (let i = lower.indexOf(filter); i >= 0; i = lower.indexOf(filter, i + filter.length)) {
    if (i > from) parts.push(text.slice(from, i));
    parts.push(
      <mark key={i} className="csv-table-match">
        {text.slice(i, i + filter.length)}
      </mark>,
    );
    from = i + filter.length;
  }
  if (parts.length === 0) return text;
  if (from < text.length) parts.push(text.slice(from));
  return parts;
}

interface RowProps {
  cells: readonly string[] | undefined;
  number: number | undefined;
  top: number;
  alt: boolean;
  widths: readonly number[];
  numeric: readonly boolean[];
  gutter: number;
  filter: string;
  ariaIndex: number;
}

const TableRow = memo(function TableRow({
  cells,
  number,
  top,
  alt,
  widths,
  numeric,
  gutter,
  filter,
  ariaIndex,
}: RowProps) {
  return (
    <div
      className={`csv-table-row${alt ? ' csv-table-row--alt' : ''}`}
      role="row"
      aria-rowindex={ariaIndex}
      style={{ transform: `translateY(${top}px)` }}
    >
      <div className="csv-table-gutter" role="rowheader" style={{ width: gutter }}>
        {number ?? ''}
      </div>
      {widths.map((w, c) => {
        const text = cells?.[c] ?? '';
        return (
          <div
            key={c}
            className={`csv-table-cell${numeric[c] ? ' csv-table-cell--numeric' : ''}`}
            role="cell"
            style={{ width: w }}
            title={text.length * 7.4 > w - 16 ? text : undefined}
          >
            {markFilter(text, filter)}
          </div>
        );
      })}
    </div>
  );
});

/** A delimited file as a sortable, filterable grid; only the rows in view are drawn. */
export function DelimitedTable({
  content,
  url = null,
  fileName,
  filterInputRef,
  onStats,
}: DelimitedTableProps) {
  const input = content ?? url;
  const [source, setSource] = useState<{ input: string | null; table: TableSource } | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [progress, setProgress] = useState<TableProgress | null>(null);
  const [header, setHeader] = useState(true);
  const [sort, setSort] = useState<SortState | null>(null);
  const [filterText, setFilterText] = useState('');
  const [overrides, setOverrides] = useState<ReadonlyMap<number, number>>(new Map());
  const [shape, setShape] = useState<TableShape | null>(null);
  const [view, setView] = useState<{ version: number; shown: number; filter: string } | null>(null);
  const [slice, setSlice] = useState<(RowSlice & { version: number }) | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const ownFilterRef = useRef<HTMLInputElement>(null);
  const filterRef = filterInputRef ?? ownFilterRef;
  const version = useRef(0);

  useEffect(() => {
    let current = true;
    let opened: TableSource | null = null;
    const from: TableInput | null = content !== null ? { content } : url !== null ? { url } : null;
    if (!from) return;
    setProgress(null);
    openTable(from, fileName, (p) => current && setProgress(p)).then(
      (table) => {
        opened = table;
        if (current) setSource({ input, table });
        else table.close();
      },
      (error: unknown) =>
        current && setFailed(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      current = false;
      opened?.close();
    };
  }, [content, url, input, fileName]);
  const table = source?.input === input ? source.table : null;
  // While the file arrives, what has been read so far: the count of records
  // read until the end, then the end itself.
  const complete = progress === null || progress.complete;
  const readSoFar = complete ? -1 : progress.records;

  useEffect(() => {
    if (!table) return;
    let current = true;
    table.shape(header).then((s) => current && setShape(s));
    return () => {
      current = false;
    };
  }, [table, header, readSoFar]);

  const filter = useDeferredValue(filterText).trim().toLowerCase();
  // A filter or a sort waits for the whole file; a plain view follows it as it grows.
  const viewGrowth = filter || sort ? complete : readSoFar;
  useEffect(() => {
    if (!table) return;
    let current = true;
    const v = ++version.current;
    // A new view starts at the top: its first rows come with it, so that the
    // grid never shows the new count with empty rows.
    table
      .query({ header, filter, sort })
      .then(async (shown) => ({ shown, rows: await table.rows(0, FIRST_ROWS) }))
      .then(({ shown, rows }) => {
        if (!current) return;
        setView({ version: v, shown, filter });
        setSlice({ ...rows, version: v });
      });
    return () => {
      current = false;
    };
  }, [table, header, filter, sort, viewGrowth]);

  // Another filter, sort or header mode starts at the top.
  useLayoutEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  }, [header, filter, sort]);

  const shown = view?.shown ?? 0;
  // The virtualiser's own state drives its re-renders; nothing of it is memoised here.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: shape ? shown : 0,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    // The visible height before the first measurement.
    initialRect: { width: 0, height: 600 },
  });
  const items = virtualizer.getVirtualItems();
  const firstIndex = items[0]?.index ?? 0;
  const lastIndex = items.length ? items[items.length - 1].index + 1 : 0;

  // The rows in view, asked for with a margin whenever the view leaves what is held.
  useEffect(() => {
    if (!table || !view) return;
    const held =
      slice &&
      slice.version === view.version &&
      slice.from <= firstIndex &&
      slice.from + slice.cells.length >= Math.min(lastIndex, view.shown);
    if (held) return;
    let current = true;
    const from = Math.max(0, firstIndex - FETCH_MARGIN);
    table.rows(from, lastIndex + FETCH_MARGIN).then((rows) => {
      if (current && version.current === view.version) setSlice({ ...rows, version: view.version });
    });
    return () => {
      current = false;
    };
  }, [table, view, firstIndex, lastIndex, slice]);

  const stats = useMemo(
    () =>
      shape && view ? { rows: shape.rows, columns: shape.names.length, shown: view.shown } : null,
    [shape, view],
  );
  useEffect(() => {
    if (stats) onStats?.(stats);
  }, [stats?.rows, stats?.columns, stats?.shown]); // eslint-disable-line react-hooks/exhaustive-deps

  const widths = useMemo(
    () => shape?.widths.map((w, i) => overrides.get(i) ?? w) ?? [],
    [shape, overrides],
  );
  const startResize = useCallback((column: number, startX: number, startWidth: number) => {
    const move = (e: PointerEvent) => {
      const width = Math.max(40, startWidth + e.clientX - startX);
      setOverrides((o) => new Map(o).set(column, width));
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  }, []);

  if (failed) return <div className="code-viewer-message">Cannot read this table: {failed}</div>;
  if (!shape || !view) return <div className="code-viewer-message">Reading table…</div>;

  const dataRows = shape.rows;
  const gutter = Math.max(3, String(dataRows).length) * 8 + 20;
  const rowWidth = gutter + widths.reduce((a, b) => a + b, 0);
  // Rows reach across the grid even when the columns do not fill it.
  const fullWidth = `max(100%, ${rowWidth}px)`;
  const filtering = view.filter !== '';
  const reading =
    progress && !progress.complete
      ? `Reading${progress.total ? ` ${Math.floor((100 * progress.loaded) / progress.total)}%` : ''}… `
      : '';
  const rowsText = filtering ? `${view.shown} of ${dataRows} rows` : `${dataRows} rows`;
  const status = `${progress?.error ? `Reading failed: ${progress.error} · ` : reading}${rowsText} · ${
    shape.names.length
  } columns · ${DELIMITER_NAMES[shape.delimiter]} separated`;
  const current = slice && slice.version === view.version ? slice : null;

  return (
    <div className="csv-table-view">
      <div className="csv-table-toolbar">
        <input
          ref={filterRef}
          type="search"
          className="csv-table-filter"
          aria-label="Filter rows"
          placeholder="Filter rows"
          value={filterText}
          onChange={(e) => setFilterText(e.target.value)}
        />
        <label className="csv-table-header-toggle">
          <input type="checkbox" checked={header} onChange={(e) => setHeader(e.target.checked)} />
          First row is header
        </label>
        <span className="csv-table-status" aria-live="polite">
          {status}
        </span>
      </div>
      <div
        ref={scrollRef}
        className="csv-table"
        role="table"
        aria-label={`Table: ${fileName}`}
        aria-rowcount={view.shown + 1}
        aria-colcount={shape.names.length}
      >
        <div className="csv-table-head" role="row" aria-rowindex={1} style={{ width: fullWidth }}>
          <div className="csv-table-gutter csv-table-corner" style={{ width: gutter }}>
            #
          </div>
          {shape.names.map((name, c) => {
            const dir = sort?.column === c ? sort.direction : null;
            const Icon = dir === 'asc' ? ArrowUp : dir === 'desc' ? ArrowDown : ArrowUpDown;
            return (
              <div
                key={c}
                className={`csv-table-headcell${shape.numeric[c] ? ' csv-table-cell--numeric' : ''}`}
                role="columnheader"
                aria-sort={dir === 'asc' ? 'ascending' : dir === 'desc' ? 'descending' : 'none'}
                style={{ width: widths[c] }}
              >
                <button
                  type="button"
                  title={`${name} — click to sort`}
                  onClick={() => setSort((s) => nextSort(s, c))}
                >
                  <span className="csv-table-name">{name}</span>
                  <Icon
                    size={12}
                    aria-hidden="true"
                    className={dir ? undefined : 'csv-table-unsorted'}
                  />
                </button>
                <span
                  className="csv-table-resize"
                  aria-hidden="true"
                  onPointerDown={(e) => {
                    e.preventDefault();
                    e.stopPropagation();
                    startResize(c, e.clientX, widths[c]);
                  }}
                  onDoubleClick={() =>
                    setOverrides((o) => {
                      const next = new Map(o);
                      next.delete(c);
                      return next;
                    })
                  }
                />
              </div>
            );
          })}
        </div>
        {view.shown === 0 ? (
          <div className="csv-table-empty">
            {dataRows > 0 ? 'No rows match the filter.' : 'This file has no data rows.'}
          </div>
        ) : (
          <div
            className="csv-table-body"
            style={{ height: virtualizer.getTotalSize(), width: fullWidth }}
          >
            {items.map((item) => {
              const i = item.index;
              const k = current ? i - current.from : -1;
              const held = current && k >= 0 && k < current.cells.length;
              return (
                <TableRow
                  key={i}
                  cells={held ? current.cells[k] : undefined}
                  number={held ? current.numbers[k] : undefined}
                  top={item.start}
                  alt={i % 2 === 1}
                  widths={widths}
                  numeric={shape.numeric}
                  gutter={gutter}
                  filter={view.filter}
                  ariaIndex={i + 2}
                />
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
