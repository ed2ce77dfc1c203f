import { describe, expect, it } from 'vitest';
import { parseDelimitedExact, parseNumericCell } from './delimited';
import { decodeField, DelimitedIndex, numericValueAt } from './delimitedIndex';

const TEXTS: readonly [string, string][] = [
  ['plain with a final break', 'a,b,c\n1,2,3\n'],
  ['no final break', 'a,b\n1,2'],
  ['CRLF and lone CR', 'a,b\r\n1,2\r3,4\r\n'],
  ['blank lines', 'a\n\nb\n\n'],
  ['byte-order mark', '\ufeffname,age\nbob,10\n'],
  ['quoted delimiter and line break', 'a,"x, y\nz",c\n'],
  ['doubled quotes', 'a,"say ""hi""",c\n'],
  ['quote inside an unquoted field', 'a,b"c,d\n'],
  ['text after a closing quote', '"ab"cd,e\n'],
  ['empty quoted field then more', '"",x\n"""",y\n'],
  ['lone empty quoted field at the end', 'a\n""'],
  ['unclosed quote runs to the end', 'a,"b,c\nd\n'],
  ['quote closing at the very end', 'a,"b"'],
  ['ragged rows', 'a,b,c\n1\n1,2,3,4\n'],
  ['only a header', 'x,y\n'],
  ['empty', ''],
  ['only line breaks', '\n\r\n\n'],
  ['a field ending in a quote-pending state', '"a""'],
  ['trailing delimiter', 'a,\n,\n'],
];

function pieces(text: string, cuts: readonly number[]): string[] {
  const out: string[] = [];
  let from = 0;
  for (const cut of cuts) {
    out.push(text.slice(from, cut));
    from = cut;
  }
  out.push(text.slice(from));
  return out;
}

function indexOf(parts: readonly string[], delimiter = ','): DelimitedIndex {
  const index = new DelimitedIndex(delimiter);
  for (const p of parts) index.append(p);
  index.finish();
  return index;
}

describe('DelimitedIndex', () => {
  it.each(TEXTS)('reads %s as the exact rules do, whole and cut anywhere', (_, text) => {
    const expected = parseDelimitedExact(text, ',');
    expect(indexOf([text]).allRecords()).toEqual(expected);
    for (let cut = 1; cut < text.length; cut++)
      expect(indexOf(pieces(text, [cut])).allRecords(), `cut at ${cut}`).toEqual(expected);
    expect(indexOf(text.split('')).allRecords(), 'one character a piece').toEqual(expected);
  });

  it('answers for the records read so far, before the end', () => {
    const index = new DelimitedIndex(';');
    index.append('a;b\n1;2\n3');
    expect(index.records).toBe(2);
    expect(index.record(1)).toEqual(['1', '2']);
    index.append(';4\n');
    index.finish();
    expect(index.allRecords()).toEqual([
      ['a', 'b'],
      ['1', '2'],
      ['3', '4'],
    ]);
    expect(index.columns).toBe(2);
  });

  it('counts blank and numeric cells per column, the first record apart', () => {
    const index = DelimitedIndex.of('n,w\n1,x\n" 2 ",\n3%,y\n,1e3\n', ',');
    expect(index.first).toEqual({ nonBlank: [1, 1], numeric: [0, 0] });
    expect(index.rest).toEqual({ nonBlank: [3, 3], numeric: [3, 1] });
  });

  it('reads numbers and blanks of cells, quoted ones too', () => {
    const index = DelimitedIndex.of('"1,234.5", ,"",-7\n', ',');
    expect([0, 1, 2, 3, 4].map((c) => index.numberAt(0, c))).toEqual([1234.5, NaN, NaN, -7, NaN]);
    expect([0, 1, 2, 3, 4].map((c) => index.blankAt(0, c))).toEqual([
      false,
      true,
      true,
      false,
      true,
    ]);
  });
});

describe('decodeField', () => {
  it.each([
    ['abc', 'abc'],
    ['"abc"', 'abc'],
    ['"a""b"', 'a"b'],
    ['"ab"cd', 'abcd'],
    ['"ab"c"d', 'abc"d'],
    ['""', ''],
    ['""""', '"'],
    ['"open', 'open'],
  ])('%s reads %s', (raw, value) => {
    expect(decodeField(raw)).toBe(value);
  });
});

describe('numericValueAt', () => {
  it.each([
    '1',
    '-3',
    '+4.25',
    '.5',
    '5.',
    '1,234.5',
    '1234,567',
    '12,34',
    '1,234,',
    ',123',
    '45%',
    '%',
    '-',
    '5%%',
    '1e5',
    '-3e2',
    '1e400',
    '0x10',
    ' 7 ',
    '\u00a07',
    '1234567890123456789',
    '0.1',
    '123.456',
    '-0',
    'abc',
    '',
  ])('reads %j as parseNumericCell does', (cell) => {
    const framed = `|${cell}|`;
    expect(numericValueAt(framed, 1, framed.length - 1)).toBe(parseNumericCell(cell));
  });
});

describe('filterInto', () => {
  const text = 'name,city\nAda,Lisbon\n"Bo, Jr",Oslo\n"x""lis",y\n"ab"lis,z\nlis\nnone,no\n';
  const index = DelimitedIndex.of(text, ',');
  const lower = text.toLowerCase();
  const naive = (needle: string, candidates: Uint8Array | null = null) => {
    const out: number[] = [];
    for (let r = 1; r < index.records; r++)
      if (
        (!candidates || candidates[r]) &&
        index.record(r).some((c) => c.toLowerCase().includes(needle))
      )
        out.push(r);
    return out;
  };
  const kept = (needle: string, useLower: boolean, candidates: Uint8Array | null = null) => {
    const keep = new Uint8Array(index.records);
    index.filterInto(keep, needle, useLower ? lower : null, 1, candidates);
    return [...keep.keys()].filter((r) => keep[r]);
  };

  it.each(['lis', 'li', 'o, j', 'n,o', 'ada,', '"', 'x"l', 'blis', 'no', 'zzz', ','])(
    '%j keeps the rows whose cells hold it',
    (needle) => {
      expect(kept(needle, true)).toEqual(naive(needle));
      expect(kept(needle, false)).toEqual(naive(needle));
    },
  );

  it('keeps only candidates', () => {
    const candidates = new Uint8Array(index.records);
    candidates[1] = 1;
    candidates[5] = 1;
    expect(kept('lis', true, candidates)).toEqual(naive('lis', candidates));
  });
});
