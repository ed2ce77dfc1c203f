import { describe, expect, it } from 'vitest';
import {
  columnWidth,
  compareCells,
  detectDelimiter,
  isNumericColumn,
  nextSort,
  parseDelimited,
  parseDelimitedExact,
  parseNumericCell,
} from './delimited';
import { sortByKeys, TableModel } from './tableModel';

describe('detectDelimiter', () => {
  it.each([
    ['a .tsv file splits at tabs even with commas', 'a,b\tc,d\n1,2\t3,4', 'x.TSV', '\t'],
    ['commas', 'a,b,c\n1,2,3', 'x.csv', ','],
    [
      'semicolons win over commas that are only inside quotes',
      'a;"b,c";d\n1;"2,3";4\n5;6;"7,8"',
      'x.csv',
      ';',
    ],
    ['pipes', 'a|b\n1|2', 'x.csv', '|'],
    ['no separator at all', 'alone\nrow', 'x.csv', ','],
    ['empty text', '', 'x.csv', ','],
    ['blank lines are not sampled', '\n\n a;b\n1;2', 'x.csv', ';'],
    [
      'consistency beats a first line with more of a separator',
      'a,b,c;d;e;f\n1;2;3;4\n5;6;7;8',
      'x.csv',
      ';',
    ],
    ['a tie keeps the earlier candidate', 'a,b;c\n1,2;3', 'x.csv', ','],
  ])('%s', (_, content, name, expected) => {
    expect(detectDelimiter(content, name)).toBe(expected);
  });
});

const PARSE_CASES: [string, string, string[][]][] = [
  ['a doubled quote inside a quoted field', 'a,"b ""c"" d",e', [['a', 'b "c" d', 'e']]],
  [
    'CRLF and a final line break',
    'a,b\r\nc,d\r\n',
    [
      ['a', 'b'],
      ['c', 'd'],
    ],
  ],
  [
    'a byte-order mark',
    '\uFEFFa,b\n1,2',
    [
      ['a', 'b'],
      ['1', '2'],
    ],
  ],
  ['a blank line in the data is a record of one empty cell', 'a\n\nb', [['a'], [''], ['b']]],
  ['a quoted line break', '"a\nb",c', [['a\nb', 'c']]],
  ['a quote inside a field is text', 'a"b,c', [['a"b', 'c']]],
  ['text after a closing quote joins the field', '"ab"cd,e', [['abcd', 'e']]],
  ['an unclosed quote runs to the end', 'a,"b\nc,d', [['a', 'b\nc,d']]],
  ['mixed line breaks', 'a\rb\r\nc\nd', [['a'], ['b'], ['c'], ['d']]],
  ['rows of different lengths', 'a,b,c\n1\n2,3', [['a', 'b', 'c'], ['1'], ['2', '3']]],
  ['only a header', 'a,b\n', [['a', 'b']]],
  ['a final lone empty quoted field adds nothing', 'a\n""', [['a']]],
  ['empty text', '', []],
  ['trailing separator', 'a,\n', [['a', '']]],
];

describe('parseDelimited', () => {
  it.each(PARSE_CASES)('%s', (_, content, expected) => {
    expect(parseDelimited(content, ',')).toEqual(expected);
  });

  it.each(PARSE_CASES)('the exact reader agrees: %s', (_, content, expected) => {
    expect(parseDelimitedExact(content, ',')).toEqual(expected);
  });

  it('keeps a 1 MB cell whole', () => {
    const big = 'x'.repeat(1 << 20);
    expect(parseDelimited(`a,"${big}"\n1,2`, ',')).toEqual([
      ['a', big],
      ['1', '2'],
    ]);
  });
});

describe('parseNumericCell', () => {
  it.each([
    ['1,234.5', 1234.5],
    ['45%', 45],
    ['-3e2', -300],
    [' 42 ', 42],
    ['.5', 0.5],
    ['+7', 7],
    ['1234,567', null],
    ['-', null],
    ['%', null],
    ['', null],
    ['12a', null],
    ['1,23', null],
    ['1e999', null],
  ])('%j → %j', (text, expected) => {
    expect(parseNumericCell(text)).toBe(expected);
  });
});

describe('isNumericColumn', () => {
  const column = (cells: string[]) => cells.map((c) => [c]);
  const nums = (n: number) => Array.from({ length: n }, (_, i) => String(i));
  it.each([
    ['9 numbers and 1 word', [...nums(9), 'x'], true],
    ['8 numbers and 2 words', [...nums(8), 'x', 'y'], false],
    ['blank cells do not count', ['1', '', '  ', '2'], true],
    ['all blank', ['', ''], false],
  ])('%s', (_, cells, expected) => {
    expect(isNumericColumn(column(cells), 0)).toBe(expected);
  });

  it('does not count missing cells of short rows', () => {
    expect(isNumericColumn([['a', '1'], ['b'], ['c', '2']], 1)).toBe(true);
  });
});

describe('columnWidth', () => {
  it.each([
    ['a short column is at least 64px', 'id', [['1']], 64],
    ['the name plus three characters', 'abcdefgh', [['1']], Math.round(11 * 7.4 + 24)],
    ['the longest cell', 'a', [['x'.repeat(20)]], Math.round(20 * 7.4 + 24)],
    ['at most 360px', 'a', [['x'.repeat(100)]], 360],
  ])('%s', (_, name, rows, expected) => {
    expect(columnWidth(name, rows, 0)).toBe(expected);
  });

  it('looks at the first 300 rows only', () => {
    const rows = [...Array.from({ length: 300 }, () => ['1']), ['x'.repeat(50)]];
    expect(columnWidth('a', rows, 0)).toBe(64);
  });
});

describe('compareCells and nextSort', () => {
  it.each([
    ['numbers by value', '9', '10', true, -1],
    ['digit runs in text', 'file9', 'file10', false, -1],
    ['case is ignored', 'a', 'A', false, 0],
    ['accents are ignored', 'é', 'e', false, 0],
    ['a word in a numeric column compares as text', '10', 'abc', true, -1],
  ])('%s', (_, a, b, numeric, sign) => {
    expect(Math.sign(compareCells(a, b, numeric))).toBe(sign);
  });

  it('cycles ascending, descending, unsorted; another column starts ascending', () => {
    const asc = nextSort(null, 1);
    expect(asc).toEqual({ column: 1, direction: 'asc' });
    const desc = nextSort(asc, 1);
    expect(desc).toEqual({ column: 1, direction: 'desc' });
    expect(nextSort(desc, 1)).toBeNull();
    expect(nextSort(desc, 2)).toEqual({ column: 2, direction: 'asc' });
  });
});

describe('TableModel', () => {
  const csv = 'name,size\nb,10\na,9\nc,\nd,1,000\nA,x\n';
  const cells = (m: TableModel, order: Int32Array | null, col: number) =>
    Array.from(order ?? [], (r) => m.cell(r, col));

  it('sorts a numeric column with blanks last in both directions, ties by row number', () => {
    // Ten numbers and one word: numeric.
    const m = TableModel.of('v\n10\n9\n\n10\nx\n1\n2\n3\n4\n5\n6\n7', 'x.csv');
    expect(m.shape(true).numeric).toEqual([true]);
    const asc = m.query({ header: true, filter: '', sort: { column: 0, direction: 'asc' } }).order;
    expect(cells(m, asc, 0)).toEqual(['1', '2', '3', '4', '5', '6', '7', '9', '10', '10', 'x', '']);
    expect(Array.from(asc ?? []).slice(8, 10)).toEqual([1, 4]);
    const desc = m.query({
      header: true,
      filter: '',
      sort: { column: 0, direction: 'desc' },
    }).order;
    expect(cells(m, desc, 0).slice(0, 4)).toEqual(['x', '10', '10', '9']);
    expect(Array.from(desc ?? []).slice(1, 3)).toEqual([1, 4]);
    expect(cells(m, desc, 0).at(-1)).toBe('');
  });

  it('filters case-insensitively, narrowing and widening again', () => {
    const m = TableModel.of(csv, 'x.csv');
    const q = (filter: string) => cells(m, m.query({ header: true, filter, sort: null }).order, 0);
    expect(q(' A ')).toEqual(['a', 'A']);
    expect(q('a')).toEqual(['a', 'A']);
    expect(q('ax')).toEqual([]);
    expect(q('9')).toEqual(['a']);
    expect(m.query({ header: true, filter: '', sort: null })).toEqual({ order: null, count: 5 });
  });

  it('without a header the first record is data and columns are numbered', () => {
    const m = TableModel.of('h1,h2\n1,2\n', 'x.csv');
    expect(m.shape(false).names).toEqual(['Column 1', 'Column 2']);
    expect(m.shape(false).rows).toBe(2);
    expect(m.shape(true).names).toEqual(['h1', 'h2']);
    expect(m.shape(true).rows).toBe(1);
  });

  it('names a missing or empty header cell by its number; the longest record sets the columns', () => {
    const m = TableModel.of('a,\n1,2,3', 'x.csv');
    expect(m.shape(true).names).toEqual(['a', 'Column 2', 'Column 3']);
  });
});

describe('TableModel text sorting', () => {
  it('orders text with digit runs, ignores case, and keeps file order among equal texts', () => {
    const m = TableModel.of('f\nfile10\nB\nfile9\nb\na\n', 'x.csv');
    const order = m.query({
      header: true,
      filter: '',
      sort: { column: 0, direction: 'asc' },
    }).order;
    expect(Array.from(order ?? [], (r) => m.cell(r, 0))).toEqual([
      'a',
      'B',
      'b',
      'file9',
      'file10',
    ]);
    const desc = m.query({
      header: true,
      filter: '',
      sort: { column: 0, direction: 'desc' },
    }).order;
    expect(Array.from(desc ?? [], (r) => m.cell(r, 0))).toEqual(['file10', 'file9', 'B', 'b', 'a']);
  });
});

describe('sortByKeys', () => {
  it('orders numbers as they compare, keeping the given order among equal keys', () => {
    const keys = [3, -1.5, 0, -0, 1e300, -1e300, 2 ** 53, 0.1, -Infinity, 3, 7e-320, Infinity];
    const ids = Int32Array.from(keys, (_, i) => 100 + i);
    const order = Array.from(sortByKeys(Float64Array.from(keys), ids));
    const expected = keys
      .map((k, i) => ({ k, id: 100 + i }))
      .sort((a, b) => (a.k < b.k ? -1 : a.k > b.k ? 1 : a.id - b.id))
      .map((e) => e.id);
    expect(order).toEqual(expected);
  });
});
