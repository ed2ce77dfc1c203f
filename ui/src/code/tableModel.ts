// The state of one delimited file that does not belong on the page: its
// records, the order they are shown in and which of them a filter keeps.
// The worker holds one for a large file; a small one lives on the page.

import {
  columnName,
  columnWidth,
  compareCells,
  detectDelimiter,
  isNumericColumn,
  parseDelimited,
  parseNumericCell,
  type Delimiter,
  type SortState,
} from './delimited';

/** What the table shows of a file for one header mode. */
export interface TableShape {
  delimiter: Delimiter;
  names: string[];
  numeric: boolean[];
  widths: number[];
  /** Number of data rows. */
  rows: number;
}

export interface TableQuery {
  header: boolean;
  filter: string;
  sort: SortState | null;
}

/** The rows a query keeps: record indexes in display order. */
export interface TableView {
  order: Int32Array;
}

/**
 * Each cell's place in the text order of its column: cells that compare equal
 * share a rank. The locale's collator then sorts the distinct texts once,
 * instead of comparing at every comparison of rows.
 */
function textRanks(cells: readonly string[], first: number): Int32Array {
  const distinct = new Map<string, number>();
  for (let i = first; i < cells.length; i++) distinct.set(cells[i], 0);
  const texts = [...distinct.keys()].sort((a, b) => compareCells(a, b, false));
  let rank = 0;
  for (let i = 0; i < texts.length; i++) {
    if (i > 0 && compareCells(texts[i - 1], texts[i], false) !== 0) rank++;
    distinct.set(texts[i], rank);
  }
  const ranks = new Int32Array(cells.length);
  for (let i = first; i < cells.length; i++) ranks[i] = distinct.get(cells[i])!;
  return ranks;
}

export class TableModel {
  readonly delimiter: Delimiter;
  readonly records: string[][];
  readonly columns: number;
  private lower: string[] | null = null;
  private sorted = new Map<string, Int32Array>();
  private shapes = new Map<boolean, TableShape>();
  private last: { key: string; filter: string; order: Int32Array } | null = null;

  constructor(content: string, fileName: string) {
    this.delimiter = detectDelimiter(content, fileName);
    this.records = parseDelimited(content, this.delimiter);
    let columns = 0;
    for (const r of this.records) if (r.length > columns) columns = r.length;
    this.columns = columns;
  }

  private dataRows(header: boolean): string[][] {
    return header ? this.records.slice(1) : this.records;
  }

  shape(header: boolean): TableShape {
    let shape = this.shapes.get(header);
    if (!shape) {
      const data = this.dataRows(header);
      const head = header ? (this.records[0] ?? []) : null;
      const names = Array.from({ length: this.columns }, (_, i) => columnName(head, i));
      shape = {
        delimiter: this.delimiter,
        names,
        numeric: names.map((_, i) => isNumericColumn(data, i)),
        widths: names.map((name, i) => columnWidth(name, data, i)),
        rows: data.length,
      };
      this.shapes.set(header, shape);
    }
    return shape;
  }

  /** All data rows as record indexes, in the sort's order. */
  private sortedOrder(header: boolean, sort: SortState | null): Int32Array {
    const key = `${header}:${sort ? `${sort.column}:${sort.direction}` : ''}`;
    let order = this.sorted.get(key);
    if (order) return order;
    const first = header ? 1 : 0;
    const count = Math.max(0, this.records.length - first);
    order = new Int32Array(count);
    for (let i = 0; i < count; i++) order[i] = first + i;
    if (sort) {
      const { column } = sort;
      const dir = sort.direction === 'asc' ? 1 : -1;
      const numeric = this.shape(header).numeric[column];
      const cells = this.records.map((r) => r[column] ?? '');
      const blank = new Uint8Array(cells.length);
      // Numbers read once, not at every comparison.
      const values = new Float64Array(cells.length).fill(NaN);
      for (let i = first; i < cells.length; i++) {
        if (cells[i].trim() === '') blank[i] = 1;
        else if (numeric) values[i] = parseNumericCell(cells[i]) ?? NaN;
      }
      // A numeric column compares its few words directly; a text column by rank.
      const rank = numeric ? null : textRanks(cells, first);
      order.sort((a, b) => {
        if (blank[a] !== blank[b]) return blank[a] - blank[b];
        const x = values[a];
        const y = values[b];
        const c = rank
          ? rank[a] - rank[b]
          : x === x && y === y
            ? x - y
            : compareCells(cells[a], cells[b], false);
        return c * dir || a - b;
      });
    }
    this.sorted.clear();
    this.sorted.set(key, order);
    return order;
  }

  private lowerRows(): string[] {
    // One lower-cased line per record, so that a keystroke scans each row once.
    this.lower ??= this.records.map((r) => r.join('\u0000').toLowerCase());
    return this.lower;
  }

  /** The rows a query keeps, in display order. */
  query(q: TableQuery): TableView {
    const base = this.sortedOrder(q.header, q.sort);
    const filter = q.filter.trim().toLowerCase();
    if (!filter) {
      this.last = null;
      return { order: base };
    }
    const key = `${q.header}:${q.sort?.column}:${q.sort?.direction}`;
    // A longer filter keeps a subset of what a shorter one it contains kept.
    const from =
      this.last && this.last.key === key && filter.includes(this.last.filter)
        ? this.last.order
        : base;
    const lower = this.lowerRows();
    const kept = new Int32Array(from.length);
    let n = 0;
    for (let i = 0; i < from.length; i++) {
      const r = from[i];
      if (lower[r].includes(filter)) kept[n++] = r;
    }
    const order = kept.slice(0, n);
    this.last = { key, filter, order };
    return { order };
  }
}
