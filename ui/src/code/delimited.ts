// Delimited data (.csv, .tsv): the separator, the records, numeric columns,
// column widths and the order of cells. Pure, so that the worker and the
// page share it.

import Papa from 'papaparse';

export type Delimiter = ',' | ';' | '\t' | '|';

const CANDIDATES: readonly Delimiter[] = [',', ';', '\t', '|'];

export const DELIMITER_NAMES: Readonly<Record<Delimiter, string>> = {
  ',': 'comma',
  ';': 'semicolon',
  '\t': 'tab',
  '|': 'pipe',
};

/** How often `ch` occurs in `line` outside double quotes. */
function countOutsideQuotes(line: string, ch: string): number {
  let n = 0;
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i];
    if (c === '"') quoted = !quoted;
    else if (c === ch && !quoted) n++;
  }
  return n;
}

/** The first `count` non-blank lines of the text, reading no further than needed. */
function sampleLines(content: string, count: number): string[] {
  const lines: string[] = [];
  let from = 0;
  while (lines.length < count && from <= content.length) {
    let end = content.indexOf('\n', from);
    if (end < 0) end = content.length;
    const line = content.slice(from, end).replace(/\r$/, '');
    if (line.trim() !== '') lines.push(line);
    from = end + 1;
  }
  return lines;
}

/** The separator of a delimited file: tab for .tsv, else the most consistent of , ; tab |. */
export function detectDelimiter(content: string, fileName: string): Delimiter {
  if (/\.tsv$/i.test(fileName)) return '\t';
  const sample = sampleLines(content, 20);
  let best: Delimiter = ',';
  let bestScore = 0;
  for (const candidate of CANDIDATES) {
    const counts = sample.map((line) => countOutsideQuotes(line, candidate));
    const s = counts[0] ?? 0;
    if (s === 0) continue;
    const consistency = counts.filter((c) => c === s).length / counts.length;
    const score = s * consistency;
    if (score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

/**
 * The records of the text read with the double-quote rules: a quote opens a
 * quoted part only at the start of a field, "" inside one is a quote, and
 * LF, CR and CRLF all end a record. Never fails: an unclosed quote runs to
 * the end of the text.
 */
export function parseDelimitedExact(content: string, delimiter: string): string[][] {
  const text = content.charCodeAt(0) === 0xfeff ? content.slice(1) : content;
  const records: string[][] = [];
  let record: string[] = [];
  let field = '';
  let quoted = false;
  const n = text.length;
  for (let i = 0; i < n; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i++;
        } else quoted = false;
      } else field += c;
    } else if (c === '"' && field === '') quoted = true;
    else if (c === delimiter) {
      record.push(field);
      field = '';
    } else if (c === '\n' || c === '\r') {
      record.push(field);
      records.push(record);
      record = [];
      field = '';
      if (c === '\r' && text[i + 1] === '\n') i++;
    } else field += c;
  }
  if (field !== '' || record.length > 0) {
    record.push(field);
    records.push(record);
  }
  return records;
}

/** The line break the whole text uses, or null when it mixes them (or has lone CRs). */
function uniformLineBreak(text: string): '\n' | '\r\n' | null {
  let cr = 0;
  for (let i = text.indexOf('\r'); i >= 0; i = text.indexOf('\r', i + 1)) {
    if (text.charCodeAt(i + 1) !== 10) return null;
    cr++;
  }
  if (cr === 0) return '\n';
  let lf = 0;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) lf++;
  return lf === cr ? '\r\n' : null;
}

/**
 * The records of a delimited text. papaparse reads the common case (one kind
 * of line break, well-formed quotes); whatever it reports as a quoting fault
 * is read again with the exact rules, which decide such texts differently.
 */
export function parseDelimited(content: string, delimiter: string): string[][] {
  const text = content.charCodeAt(0) === 0xfeff ? content.slice(1) : content;
  const newline = uniformLineBreak(text);
  if (newline === null) return parseDelimitedExact(text, delimiter);
  const result = Papa.parse<string[]>(text, {
    delimiter,
    newline,
    quoteChar: '"',
    escapeChar: '"',
  });
  if (result.errors.some((e) => e.type === 'Quotes')) return parseDelimitedExact(text, delimiter);
  const records = result.data;
  // papaparse ends with an empty record after a final line break (or a
  // final lone ""), which the exact rules never produce.
  const last = records[records.length - 1];
  if (last && last.length === 1 && last[0] === '') records.pop();
  return records;
}

const NUMERIC = /^[+-]?(?:\d{1,3}(?:,\d{3})+|\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?%?$/;

/** The number a cell holds (1,234.5 · 45% · -3e2), or null. */
export function parseNumericCell(text: string): number | null {
  const t = text.trim();
  if (t === '' || t === '%' || !NUMERIC.test(t)) return null;
  const body = t.replace(/,/g, '').replace(/%$/, '');
  if (!/\d/.test(body)) return null;
  const value = Number(body);
  return Number.isFinite(value) ? value : null;
}

/** True when at least 90% of the column's non-empty cells are numbers. */
export function isNumericColumn(rows: readonly (readonly string[])[], column: number): boolean {
  let nonEmpty = 0;
  let numeric = 0;
  // Past this many words the column can no longer be numeric.
  const maxWords = rows.length / 10;
  for (const row of rows) {
    const cell = row[column];
    if (cell === undefined || cell.trim() === '') continue;
    nonEmpty++;
    if (parseNumericCell(cell) !== null) numeric++;
    else if (nonEmpty - numeric > maxWords) return false;
  }
  return nonEmpty > 0 && numeric / nonEmpty >= 0.9;
}

/** The name of a column: its header cell, else "Column n". */
export function columnName(header: readonly string[] | null, index: number): string {
  const cell = header?.[index];
  return cell ? cell : `Column ${index + 1}`;
}

/** A column's width in pixels from its name and the first 300 data rows. */
export function columnWidth(
  name: string,
  rows: readonly (readonly string[])[],
  column: number,
): number {
  let chars = name.length + 3;
  const end = Math.min(rows.length, 300);
  for (let i = 0; i < end; i++) chars = Math.max(chars, rows[i][column]?.length ?? 0);
  return Math.min(360, Math.max(64, Math.round(chars * 7.4 + 24)));
}

const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

/** The order of two cells of a column (blank cells are placed by the caller). */
export function compareCells(a: string, b: string, numeric: boolean): number {
  if (numeric) {
    const x = parseNumericCell(a);
    const y = parseNumericCell(b);
    if (x !== null && y !== null) return x - y;
  }
  return collator.compare(a, b);
}

export type SortDirection = 'asc' | 'desc';

export interface SortState {
  column: number;
  direction: SortDirection;
}

/** The next sort after a click on a column's header. */
export function nextSort(sort: SortState | null, column: number): SortState | null {
  if (!sort || sort.column !== column) return { column, direction: 'asc' };
  return sort.direction === 'asc' ? { column, direction: 'desc' } : null;
}
