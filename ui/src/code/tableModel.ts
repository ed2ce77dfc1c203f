// The state of one delimited file that does not belong on the page: its
// index of records, the order they are shown in and which of them a filter
// keeps. The worker holds one for a large file, filled while the file
// arrives; a small one lives on the page.

import {
  columnName,
  compareCells,
  detectDelimiter,
  type Delimiter,
  type SortState,
} from './delimited';
import { DelimitedIndex, type ColumnCounts } from './delimitedIndex';

/** What the table shows of a file for one header mode. */
export interface TableShape {
  delimiter: Delimiter;
  names: string[];
  numeric: boolean[];
  widths: number[];
  /** Number of data rows. */
  rows: number;
  /** False while the file is still being read: rows and columns may grow. */
  complete: boolean;
}

export interface TableQuery {
  header: boolean;
  filter: string;
  sort: SortState | null;
}

/** The rows a query keeps: record indexes in display order, or null for all data rows in file order. */
export interface TableView {
  order: Int32Array | null;
  /** Number of rows shown. */
  count: number;
}

// Rows that set the columns' widths.
const WIDTH_ROWS = 300;
// Lines the separator is guessed from.
const SAMPLE_LINES = 20;

function nonBlankLines(text: string, enough: number): number {
  let n = 0;
  let from = 0;
  while (from < text.length && n < enough) {
    let end = text.indexOf('\n', from);
    if (end < 0) end = text.length;
    if (text.slice(from, end).trim() !== '') n++;
    from = end + 1;
  }
  return n;
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/**
 * `ids` ordered by `keys` (same length), stably: a radix sort on the keys'
 * bits, which orders numbers as they compare (after -0 becomes 0).
 */
export function sortByKeys(keys: Float64Array, ids: Int32Array): Int32Array {
  const n = ids.length;
  const hi = new Uint32Array(n);
  const lo = new Uint32Array(n);
  const f = new Float64Array(1);
  const u = new Uint32Array(f.buffer);
  const [L, H] = LITTLE_ENDIAN ? [0, 1] : [1, 0];
  for (let i = 0; i < n; i++) {
    f[0] = keys[i] + 0;
    let h = u[H];
    let l = u[L];
    // Negative numbers: all bits flipped; others: the sign bit set.
    if (h & 0x80000000) {
      h = ~h >>> 0;
      l = ~l >>> 0;
    } else h = (h | 0x80000000) >>> 0;
    hi[i] = h;
    lo[i] = l;
  }
  let order = new Int32Array(n);
  for (let i = 0; i < n; i++) order[i] = i;
  let next = new Int32Array(n);
  const count = new Uint32Array(65536);
  for (const [words, shift] of [
    [lo, 0],
    [lo, 16],
    [hi, 0],
    [hi, 16],
  ] as const) {
    count.fill(0);
    for (let i = 0; i < n; i++) count[(words[i] >>> shift) & 0xffff]++;
    // One digit for all: this pass would change nothing.
    if (n > 0 && count[(words[0] >>> shift) & 0xffff] === n) continue;
    let sum = 0;
    for (let d = 0; d < 65536; d++) {
      const c = count[d];
      count[d] = sum;
      sum += c;
    }
    for (let i = 0; i < n; i++) {
      const k = order[i];
      next[count[(words[k] >>> shift) & 0xffff]++] = k;
    }
    [order, next] = [next, order];
  }
  for (let i = 0; i < n; i++) order[i] = ids[order[i]];
  return order;
}

export class TableModel {
  private readonly fileName: string;
  private pending = '';
  private index: DelimitedIndex | null = null;
  private ended = false;
  private lower: string | null | undefined;
  private sorted = new Map<string, Int32Array | null>();
  private shapes = new Map<boolean, TableShape>();
  private last: { key: string; filter: string; keep: Uint8Array } | null = null;

  constructor(fileName: string) {
    this.fileName = fileName;
  }

  /** A model of a whole text. */
  static of(content: string, fileName: string): TableModel {
    const model = new TableModel(fileName);
    model.append(content);
    model.finish();
    return model;
  }

  /** Adds the next piece of the text (the first ones are held until the separator can be told). */
  append(piece: string) {
    if (this.index) {
      this.index.append(piece);
      return;
    }
    this.pending += piece;
    if (nonBlankLines(this.pending, SAMPLE_LINES) >= SAMPLE_LINES) this.start();
  }

  /** Makes room for a text of about `chars` characters, guessed from what has been read. */
  reserveFor(chars: number) {
    const index = this.index;
    if (!index || index.size === 0) return;
    const perChar = 1.1 / index.size;
    const left = Math.max(0, chars - index.size);
    index.reserve(
      Math.ceil(left * index.fields * perChar),
      Math.ceil(left * index.records * perChar),
    );
  }

  finish() {
    if (!this.index) this.start();
    this.index!.finish();
    this.ended = true;
  }

  private start() {
    const delimiter = detectDelimiter(this.pending, this.fileName);
    this.index = new DelimitedIndex(delimiter);
    this.index.append(this.pending);
    this.pending = '';
  }

  get complete(): boolean {
    return this.ended;
  }

  get delimiter(): Delimiter {
    return (this.index ? String.fromCharCode(this.index.delimiter) : ',') as Delimiter;
  }

  /** Records read so far. */
  get records(): number {
    return this.index?.records ?? 0;
  }

  /** Characters read so far. */
  get size(): number {
    return (this.index?.size ?? 0) + this.pending.length;
  }

  cell(r: number, column: number): string {
    return this.index ? this.index.cell(r, column) : '';
  }

  record(r: number): string[] {
    return this.index ? this.index.record(r) : [];
  }

  shape(header: boolean): TableShape {
    const cached = this.shapes.get(header);
    if (cached) return cached;
    const index = this.index;
    const records = index?.records ?? 0;
    const columns = index?.columns ?? 0;
    const first = header ? 1 : 0;
    const head = header && index && records > 0 ? index.record(0) : null;
    const names = Array.from({ length: columns }, (_, i) => columnName(head, i));
    const numeric = names.map((_, i) => {
      const counts: ColumnCounts[] = index
        ? header
          ? [index.rest]
          : [index.rest, index.first]
        : [];
      let nonBlank = 0;
      let numbers = 0;
      for (const c of counts) {
        nonBlank += c.nonBlank[i] ?? 0;
        numbers += c.numeric[i] ?? 0;
      }
      return nonBlank > 0 && numbers / nonBlank >= 0.9;
    });
    const widthEnd = Math.min(records, first + WIDTH_ROWS);
    const widths = names.map((name, c) => {
      let chars = name.length + 3;
      for (let r = first; r < widthEnd; r++) chars = Math.max(chars, index!.cell(r, c).length);
      return Math.min(360, Math.max(64, Math.round(chars * 7.4 + 24)));
    });
    const shape: TableShape = {
      delimiter: this.delimiter,
      names,
      numeric,
      widths,
      rows: Math.max(0, records - first),
      complete: this.ended,
    };
    if (this.ended) this.shapes.set(header, shape);
    return shape;
  }

  /** All data rows as record indexes in the sort's order; null for file order. */
  private sortedOrder(header: boolean, sort: SortState | null): Int32Array | null {
    if (!sort) return null;
    const key = `${header}:${sort.column}:${sort.direction}`;
    const known = this.sorted.get(key);
    if (known !== undefined) return known;
    const index = this.index!;
    const first = header ? 1 : 0;
    const count = Math.max(0, index.records - first);
    const { column } = sort;
    const dir = sort.direction === 'asc' ? 1 : -1;
    const numeric = this.shape(header).numeric[column];
    const ids = new Int32Array(count);
    const blank = new Uint8Array(count);
    let blanks = 0;
    for (let i = 0; i < count; i++) {
      ids[i] = first + i;
      if (index.blankAt(first + i, column)) {
        blank[i] = 1;
        blanks++;
      }
    }
    // Blank cells last in both directions, in file order; the rest by key.
    const filled = new Int32Array(count - blanks);
    const tail = new Int32Array(blanks);
    for (let i = 0, a = 0, b = 0; i < count; i++) {
      if (blank[i]) tail[b++] = ids[i];
      else filled[a++] = ids[i];
    }
    let sorted: Int32Array;
    const keys = new Float64Array(filled.length);
    if (numeric) {
      let words = false;
      for (let i = 0; i < filled.length; i++) {
        keys[i] = index.numberAt(filled[i], column);
        if (keys[i] !== keys[i]) words = true;
      }
      if (words) {
        // A few words among the numbers: they compare as text with the numbers around them.
        const values = new Float64Array(index.records);
        for (let i = 0; i < filled.length; i++) values[filled[i]] = keys[i];
        sorted = Int32Array.from(filled).sort((a, b) => {
          const x = values[a];
          const y = values[b];
          const c =
            x === x && y === y
              ? x - y
              : compareCells(index.cell(a, column), index.cell(b, column), false);
          return c * dir || a - b;
        });
      } else {
        for (let i = 0; i < keys.length; i++) keys[i] *= dir;
        sorted = sortByKeys(keys, filled);
      }
    } else {
      // Each distinct text ranked once with the locale's collator, then the rows by rank.
      const texts = new Map<string, number>();
      const cells = Array.from(filled, (r) => index.cell(r, column));
      for (const t of cells) texts.set(t, 0);
      const distinct = [...texts.keys()].sort((a, b) => compareCells(a, b, false));
      let rank = 0;
      for (let i = 0; i < distinct.length; i++) {
        if (i > 0 && compareCells(distinct[i - 1], distinct[i], false) !== 0) rank++;
        texts.set(distinct[i], rank);
      }
      for (let i = 0; i < cells.length; i++) keys[i] = texts.get(cells[i])! * dir;
      sorted = sortByKeys(keys, filled);
    }
    const order = new Int32Array(count);
    order.set(sorted);
    order.set(tail, sorted.length);
    this.sorted.clear();
    this.sorted.set(key, order);
    return order;
  }

  private lowerText(): string | null {
    if (this.lower === undefined) {
      const text = this.index!.text();
      const lower = text.toLowerCase();
      // A letter whose lower case is longer would move every offset after it.
      this.lower = lower.length === text.length ? lower : null;
    }
    return this.lower;
  }

  /** The rows a query keeps, in display order. Filtering and sorting need the whole file. */
  query(q: TableQuery): TableView {
    const first = q.header ? 1 : 0;
    const all = Math.max(0, this.records - first);
    const filter = q.filter.trim().toLowerCase();
    if (!this.ended && (filter || q.sort)) throw new Error('The file is still being read');
    const base = this.sortedOrder(q.header, q.sort);
    if (!filter) {
      this.last = null;
      return { order: base, count: all };
    }
    const index = this.index!;
    // A longer filter keeps a subset of what a shorter one it contains kept.
    const candidates =
      this.last && this.last.key === String(q.header) && filter.includes(this.last.filter)
        ? this.last.keep
        : null;
    const keep = new Uint8Array(index.records);
    index.filterInto(keep, filter, this.lowerText(), first, candidates);
    this.last = { key: String(q.header), filter, keep };
    let n = 0;
    if (base) {
      for (let i = 0; i < base.length; i++) if (keep[base[i]]) n++;
    } else for (let r = first; r < keep.length; r++) n += keep[r];
    const order = new Int32Array(n);
    let k = 0;
    if (base) {
      for (let i = 0; i < base.length; i++) if (keep[base[i]]) order[k++] = base[i];
    } else for (let r = first; r < keep.length; r++) if (keep[r]) order[k++] = r;
    return { order, count: n };
  }
}
