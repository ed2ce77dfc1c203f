// A delimited text held as one string and the offsets of its records and
// fields, instead of a string per cell: a file of ten million cells costs a
// few bytes per cell, and the text can be read in pieces as it arrives.
// Reads exactly what `parseDelimitedExact` reads.

import { parseNumericCell } from './delimited';

const QUOTE = 34;
const LF = 10;
const CR = 13;

/** How a field's value comes out of its raw text. */
export const enum FieldForm {
  /** The raw text is the value. */
  Raw = 0,
  /** Quoted from the first to the last character, nothing escaped: the value is the inside. */
  Quoted = 1,
  /** Quoted with doubled quotes inside: the value needs the quote rules. */
  Escaped = 2,
  /** Text after a closing quote: the raw text does not hold the value in one run. */
  Irregular = 3,
}

class GrowableU32 {
  data: Uint32Array;
  length = 0;
  constructor(capacity = 1024) {
    this.data = new Uint32Array(capacity);
  }
  reserve(capacity: number) {
    if (capacity <= this.data.length) return;
    const next = new Uint32Array(capacity);
    next.set(this.data.subarray(0, this.length));
    this.data = next;
  }
  push(v: number) {
    if (this.length === this.data.length) this.reserve(Math.ceil(this.data.length * 1.5) + 16);
    this.data[this.length++] = v;
  }
}

class GrowableU8 {
  data: Uint8Array;
  length = 0;
  constructor(capacity = 1024) {
    this.data = new Uint8Array(capacity);
  }
  reserve(capacity: number) {
    if (capacity <= this.data.length) return;
    const next = new Uint8Array(capacity);
    next.set(this.data.subarray(0, this.length));
    this.data = next;
  }
  push(v: number) {
    if (this.length === this.data.length) this.reserve(Math.ceil(this.data.length * 1.5) + 16);
    this.data[this.length++] = v;
  }
}

/** The value of a field from its raw text, by the double-quote rules. */
export function decodeField(raw: string): string {
  if (raw.charCodeAt(0) !== QUOTE) return raw;
  let field = '';
  let quoted = false;
  for (let i = 0; i < raw.length; i++) {
    const c = raw[i];
    if (quoted) {
      if (c === '"') {
        if (raw[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else field += c;
    } else if (c === '"' && field === '') quoted = true;
    else field += c;
  }
  return field;
}

const DIGIT_0 = 48;
const DIGIT_9 = 57;
const POW10 = [1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15];

/**
 * The number a cell holds (as `parseNumericCell` reads it), from the text's
 * characters `from`..`to` without cutting them out: plain decimals up to 15
 * digits are read here exactly (an integer divided by a power of ten rounds
 * once, as the language's own reading does); anything else goes the long way.
 */
export function numericValueAt(text: string, from: number, to: number): number | null {
  let i = from;
  let end = to;
  if (i >= end) return null;
  let c = text.charCodeAt(i);
  if (c <= 32 || c >= 128 || text.charCodeAt(end - 1) <= 32 || text.charCodeAt(end - 1) >= 128)
    return parseNumericCell(text.slice(from, to));
  let negative = false;
  if (c === 43 || c === 45) {
    negative = c === 45;
    i++;
  }
  if (text.charCodeAt(end - 1) === 37) end--; // a trailing "%"
  let mantissa = 0;
  let digits = 0;
  let fraction = 0;
  let group = -1; // digits since the last comma; -1 before any comma
  let lead = 0; // digits before the first comma
  for (; i < end; i++) {
    c = text.charCodeAt(i);
    if (c >= DIGIT_0 && c <= DIGIT_9) {
      mantissa = mantissa * 10 + (c - DIGIT_0);
      digits++;
      if (group >= 0) group++;
      else lead++;
    } else if (c === 44) {
      if ((group < 0 && (lead < 1 || lead > 3)) || (group >= 0 && group !== 3)) return null;
      group = 0;
    } else break;
  }
  if (group >= 0 && group !== 3) return null;
  if (i < end && text.charCodeAt(i) === 46) {
    i++;
    const start = i;
    for (; i < end; i++) {
      c = text.charCodeAt(i);
      if (c < DIGIT_0 || c > DIGIT_9) break;
      mantissa = mantissa * 10 + (c - DIGIT_0);
      digits++;
      fraction++;
    }
    if (i === start) return null;
  }
  if (i < end) {
    c = text.charCodeAt(i);
    // An exponent, or anything else the plain reading does not take.
    return c === 101 || c === 69 ? parseNumericCell(text.slice(from, to)) : null;
  }
  if (digits === 0) return null;
  if (digits > 15) return parseNumericCell(text.slice(from, to));
  const value = fraction ? mantissa / POW10[fraction] : mantissa;
  return negative ? -value : value;
}

/** True when the characters `from`..`to` are blank after trimming. */
function blankAt(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 32 || (c >= 9 && c <= 13)) continue;
    if (c < 128) return false;
    return text.slice(from, to).trim() === '';
  }
  return true;
}

/** Per column: how many cells are non-blank and how many of those are numbers. */
export interface ColumnCounts {
  nonBlank: number[];
  numeric: number[];
}

/**
 * Builds the index of a delimited text fed in pieces (any cut, even inside a
 * quoted field or between CR and LF), and answers for the records read so
 * far. `finish` reads the end of the text.
 */
export class DelimitedIndex {
  readonly delimiter: number;
  private pieces: string[] = [];
  private pieceStarts: number[] = [];
  private joined: string | null = '';
  private length = 0;
  // Field k's raw text starts at fieldStart[k]; record r's fields are
  // recordField[r]..recordField[r+1]-1, and its last one ends at recordEnd[r].
  private readonly fieldStart = new GrowableU32();
  private readonly fieldForm = new GrowableU8();
  private readonly recordField = new GrowableU32();
  private readonly recordEnd = new GrowableU32();
  /** Records holding an irregular field, which raw text search cannot judge. */
  private readonly irregular = new GrowableU8();
  private recordIrregular = 0;
  /** Counts over every record but the first, and the first record's own. */
  readonly rest: ColumnCounts = { nonBlank: [], numeric: [] };
  readonly first: ColumnCounts = { nonBlank: [], numeric: [] };
  private maxColumns = 0;
  // The reader's state between pieces.
  private quoted = false;
  private quotePending = false;
  private afterCr = false;
  private closed = false; // a quoted part of the current field has closed
  private escaped = false;
  private trailing = false; // text after the closing quote
  private currentFieldStart = 0;
  private currentRecordFields = 0;
  private done = false;

  constructor(delimiter: string) {
    this.delimiter = delimiter.charCodeAt(0);
    this.recordField.push(0);
  }

  /** A whole text at once. */
  static of(text: string, delimiter: string): DelimitedIndex {
    const index = new DelimitedIndex(delimiter);
    index.append(text);
    index.finish();
    return index;
  }

  /** Makes room for about this many more fields and records (a guess from the file's size). */
  reserve(fields: number, records: number) {
    this.fieldStart.reserve(this.fieldStart.length + fields);
    this.fieldForm.reserve(this.fieldForm.length + fields);
    this.recordField.reserve(this.recordField.length + records);
    this.recordEnd.reserve(this.recordEnd.length + records);
    this.irregular.reserve(this.irregular.length + records);
  }

  get complete(): boolean {
    return this.done;
  }

  /** Characters read so far. */
  get size(): number {
    return this.length;
  }

  /** Records read so far. */
  get records(): number {
    return this.recordEnd.length;
  }

  /** The longest record's number of fields, so far. */
  get columns(): number {
    return this.maxColumns;
  }

  /** Fields so far, for sizing guesses. */
  get fields(): number {
    return this.fieldStart.length;
  }

  append(piece: string) {
    if (this.done) throw new Error('The text has ended');
    if (piece === '') return;
    const base = this.length;
    if (base === 0 && piece.charCodeAt(0) === 0xfeff) this.currentFieldStart = 1;
    this.pieces.push(piece);
    this.pieceStarts.push(base);
    this.joined = null;
    this.length += piece.length;
    this.read(piece, base, base === 0 && this.currentFieldStart === 1 ? 1 : 0);
  }

  /** Reads the end of the text: the last record when it has no line break. */
  finish() {
    if (this.done) return;
    const field = this.currentFieldStart;
    const end = this.length;
    if (this.currentRecordFields > 0 || (end > field && this.fieldValueNonEmpty(field, end))) {
      this.endField(end);
      this.endRecord(end);
    }
    this.done = true;
    // One string from here on: slices and searches no longer cross pieces.
    this.text();
  }

  private fieldValueNonEmpty(from: number, to: number): boolean {
    return decodeField(this.slice(from, to)) !== '';
  }

  private read(piece: string, base: number, startAt: number) {
    const delimiter = this.delimiter;
    const n = piece.length;
    let i = startAt;
    if (this.afterCr) {
      this.afterCr = false;
      if (piece.charCodeAt(0) === LF) {
        this.currentFieldStart = base + 1;
        i = 1;
      }
    }
    // The state lives in locals while the piece is read, for speed.
    let quoted = this.quoted;
    let pending = this.quotePending;
    let fieldStart = this.currentFieldStart;
    for (; i < n; i++) {
      if (quoted || pending) {
        if (!pending) {
          // Inside quotes only a quote matters.
          const q = piece.indexOf('"', i);
          if (q < 0) break;
          pending = true;
          i = q;
          continue;
        }
        pending = false;
        if (piece.charCodeAt(i) === QUOTE) {
          this.escaped = true;
          continue;
        }
        quoted = false;
        this.closed = true;
        // Read on below as outside quotes.
      }
      const c = piece.charCodeAt(i);
      if (c === delimiter) {
        this.quoted = quoted;
        this.quotePending = pending;
        this.currentFieldStart = fieldStart;
        this.endField(base + i, piece, base);
        fieldStart = base + i + 1;
      } else if (c === LF || c === CR) {
        this.quoted = quoted;
        this.quotePending = pending;
        this.currentFieldStart = fieldStart;
        this.endField(base + i, piece, base);
        this.endRecord(base + i);
        fieldStart = base + i + 1;
        if (c === CR) {
          if (i + 1 < n) {
            if (piece.charCodeAt(i + 1) === LF) {
              i++;
              fieldStart = base + i + 1;
            }
          } else this.afterCr = true;
        }
      } else if (c === QUOTE && base + i === fieldStart) {
        quoted = true;
      } else if (this.closed) {
        this.trailing = true;
      }
    }
    this.quoted = quoted;
    this.quotePending = pending;
    this.currentFieldStart = fieldStart;
  }

  private endField(end: number, piece: string | null = null, base = 0) {
    const start = this.currentFieldStart;
    let form = FieldForm.Raw;
    if (this.trailing) form = FieldForm.Irregular;
    else if (this.escaped) form = FieldForm.Escaped;
    else if (this.closed || this.quoted || this.quotePending) {
      // Closed at the very end, or (at the end of the text) never closed.
      form = this.closed ? FieldForm.Quoted : FieldForm.Escaped;
    }
    this.fieldStart.push(start);
    this.fieldForm.push(form);
    if (form === FieldForm.Irregular) this.recordIrregular = 1;
    const column = this.currentRecordFields++;
    const counts = this.recordEnd.length === 0 ? this.first : this.rest;
    if (column >= counts.nonBlank.length) {
      while (counts.nonBlank.length <= column) {
        counts.nonBlank.push(0);
        counts.numeric.push(0);
      }
    }
    let nonBlank: boolean;
    let numeric: boolean;
    if (form === FieldForm.Raw || form === FieldForm.Quoted) {
      const q = form === FieldForm.Quoted ? 1 : 0;
      const a = start + q;
      const b = end - q;
      const hit = piece !== null && a >= base ? ([piece, base] as const) : this.pieceFor(a, b);
      if (hit) {
        const [t, off] = hit;
        nonBlank = !blankAt(t, a - off, b - off);
        numeric = nonBlank && numericValueAt(t, a - off, b - off) !== null;
      } else {
        const value = this.slice(a, b);
        nonBlank = value.trim() !== '';
        numeric = nonBlank && parseNumericCell(value) !== null;
      }
    } else {
      const value = decodeField(this.slice(start, end));
      nonBlank = value.trim() !== '';
      numeric = nonBlank && parseNumericCell(value) !== null;
    }
    if (nonBlank) counts.nonBlank[column]++;
    if (numeric) counts.numeric[column]++;
    this.quoted = false;
    this.quotePending = false;
    this.closed = false;
    this.escaped = false;
    this.trailing = false;
  }

  private endRecord(end: number) {
    this.recordEnd.push(end);
    this.recordField.push(this.fieldStart.length);
    this.irregular.push(this.recordIrregular);
    if (this.currentRecordFields > this.maxColumns) this.maxColumns = this.currentRecordFields;
    this.currentRecordFields = 0;
    this.recordIrregular = 0;
  }

  private pieceAt(offset: number): number {
    const starts = this.pieceStarts;
    let lo = 0;
    let hi = starts.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= offset) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  /** The piece holding `from`..`to` whole, with its start offset; null when it spans pieces. */
  private pieceFor(from: number, to: number): [string, number] | null {
    if (this.joined !== null) return [this.joined, 0];
    const k = this.pieceAt(from);
    const piece = this.pieces[k];
    return to <= this.pieceStarts[k] + piece.length ? [piece, this.pieceStarts[k]] : null;
  }

  /** Characters `from`..`to` of the text read so far. */
  slice(from: number, to: number): string {
    const hit = this.pieceFor(from, to);
    if (hit) return hit[0].slice(from - hit[1], to - hit[1]);
    // Across pieces: only those it touches.
    let k = this.pieceAt(from);
    let out = '';
    for (; k < this.pieces.length && this.pieceStarts[k] < to; k++) {
      const start = this.pieceStarts[k];
      out += this.pieces[k].slice(Math.max(0, from - start), to - start);
    }
    return out;
  }

  /** The whole text read so far, as one string. */
  text(): string {
    if (this.joined === null) {
      this.joined = this.pieces.join('');
      this.pieces = [this.joined];
      this.pieceStarts = [0];
    }
    return this.joined;
  }

  /** Number of fields of record `r`. */
  fieldCount(r: number): number {
    return this.recordField.data[r + 1] - this.recordField.data[r];
  }

  /** Where field `column` of record `r` starts, ends and how it reads; null past its end. */
  private field(r: number, column: number): [number, number, FieldForm] | null {
    const first = this.recordField.data[r];
    const k = first + column;
    const next = this.recordField.data[r + 1];
    if (k >= next) return null;
    const start = this.fieldStart.data[k];
    const end = k + 1 < next ? this.fieldStart.data[k + 1] - 1 : this.recordEnd.data[r];
    return [start, end, this.fieldForm.data[k] as FieldForm];
  }

  /** The value of a cell; the empty text past the record's end. */
  cell(r: number, column: number): string {
    const f = this.field(r, column);
    if (!f) return '';
    const [start, end, form] = f;
    if (form === FieldForm.Raw) return this.slice(start, end);
    if (form === FieldForm.Quoted) return this.slice(start + 1, end - 1);
    return decodeField(this.slice(start, end));
  }

  /** The cells of record `r`. */
  record(r: number): string[] {
    const n = this.fieldCount(r);
    const out = new Array<string>(n);
    for (let c = 0; c < n; c++) out[c] = this.cell(r, c);
    return out;
  }

  /** Every record (tests and small files). */
  allRecords(): string[][] {
    const out: string[][] = [];
    for (let r = 0; r < this.records; r++) out.push(this.record(r));
    return out;
  }

  /** The number a cell holds, or NaN; blank cells are NaN too. */
  numberAt(r: number, column: number): number {
    const f = this.field(r, column);
    if (!f) return NaN;
    const [start, end, form] = f;
    if (form === FieldForm.Raw || form === FieldForm.Quoted) {
      const text = this.text();
      const q = form === FieldForm.Quoted ? 1 : 0;
      return numericValueAt(text, start + q, end - q) ?? NaN;
    }
    return parseNumericCell(this.cell(r, column)) ?? NaN;
  }

  /** True when a cell is blank after trimming (or missing). */
  blankAt(r: number, column: number): boolean {
    const f = this.field(r, column);
    if (!f) return true;
    const [start, end, form] = f;
    if (form === FieldForm.Raw) return blankAt(this.text(), start, end);
    if (form === FieldForm.Quoted) return blankAt(this.text(), start + 1, end - 1);
    return this.cell(r, column).trim() === '';
  }

  /**
   * Marks in `keep` (one byte per record) the records from `first` on, among
   * `candidates` when given, with a cell that contains `needle` (lower-cased
   * already). `lower` is the whole text lower-cased, when that keeps its
   * length: then the text is searched once instead of cell by cell.
   */
  filterInto(
    keep: Uint8Array,
    needle: string,
    lower: string | null,
    first: number,
    candidates: Uint8Array | null,
  ) {
    const records = this.records;
    const irregular = this.irregular.data;
    const slow = (r: number) => {
      const n = this.fieldCount(r);
      for (let c = 0; c < n; c++) if (this.cell(r, c).toLowerCase().includes(needle)) return true;
      return false;
    };
    // A quote in the needle: only the cells themselves can tell.
    if (lower === null || needle.includes('"')) {
      for (let r = first; r < records; r++)
        if ((!candidates || candidates[r]) && slow(r)) keep[r] = 1;
      return;
    }
    const recordField = this.recordField.data;
    const fieldStart = this.fieldStart.data;
    const recordEnd = this.recordEnd.data;
    const len = needle.length;
    const recordStart = (r: number) => fieldStart[recordField[r]];
    let r = first;
    let pos = r < records ? recordStart(r) : 0;
    while (r < records) {
      if (candidates && !candidates[r]) {
        while (r < records && !candidates[r]) r++;
        if (r >= records) break;
        pos = Math.max(pos, recordStart(r));
      }
      const at = lower.indexOf(needle, pos);
      if (at < 0) break;
      // On to the record whose text reaches the hit.
      while (r < records && recordEnd[r] < at) r++;
      if (r >= records) break;
      const start = recordStart(r);
      if (at < start) {
        // The hit starts in a line break.
        pos = start;
        continue;
      }
      if (at + len > recordEnd[r] || irregular[r] || (candidates && !candidates[r])) {
        r++;
        if (r < records) pos = recordStart(r);
        continue;
      }
      if (this.withinOneField(r, at, at + len)) {
        keep[r] = 1;
        r++;
        if (r < records) pos = recordStart(r);
      } else pos = at + 1;
    }
    // A record with text after a closing quote has cells the raw text does not show whole.
    for (let i = first; i < records; i++)
      if (irregular[i] && (!candidates || candidates[i]) && slow(i)) keep[i] = 1;
  }

  private withinOneField(r: number, from: number, to: number): boolean {
    const first = this.recordField.data[r];
    const next = this.recordField.data[r + 1];
    let lo = first;
    let hi = next - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (this.fieldStart.data[mid] <= from) lo = mid;
      else hi = mid - 1;
    }
    const end = lo + 1 < next ? this.fieldStart.data[lo + 1] - 1 : this.recordEnd.data[r];
    return to <= end;
  }
}
