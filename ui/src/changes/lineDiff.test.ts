import { describe, expect, it } from 'vitest';
import { countChanges, diffLines, type LineRun } from './lineDiff';
import { lineEndingOf, splitLines, toLf, withLineEnding } from './text';
import { diffWords, similarity } from './wordDiff';

/** The runs as "= a", "- b", "+ c" lines, one per line of text. */
const show = (runs: LineRun[]) =>
  runs.flatMap((r) =>
    r.lines.map((l) => `${{ same: '=', removed: '-', inserted: '+' }[r.kind]} ${l}`),
  );

describe('diffLines', () => {
  it.each([
    ['an inserted line', 'a\nb\n', 'a\nx\nb\n', ['= a', '+ x', '= b']],
    ['a deleted line', 'a\nb\nc\n', 'a\nc\n', ['= a', '- b', '= c']],
    ['a changed line', 'a\nb\nc\n', 'a\nB\nc\n', ['= a', '- b', '+ B', '= c']],
    ['a line moved down', 'a\nb\nc\n', 'b\nc\na\n', ['- a', '= b', '= c', '+ a']],
    ['a file that became empty', 'a\nb\n', '', ['- a', '- b']],
    ['an empty file that got text', '', 'a\n', ['+ a']],
    ['only the line endings changed', 'a\r\nb\r\n', 'a\nb\n', ['= a', '= b']],
    [
      'CRLF text with one line changed',
      'a\r\nb\r\nc\r\n',
      'a\nB\nc\n',
      ['= a', '- b', '+ B', '= c'],
    ],
    ['a final line break added', 'a\nb', 'a\nb\n', ['= a', '= b']],
    ['repeated lines', 'x\nx\nx\n', 'x\nx\n', ['= x', '= x', '- x']],
  ])('%s', (_name, before, after, expected) => {
    expect(show(diffLines(before, after))).toEqual(expected);
  });

  it('keeps the unchanged parts of a long text whole and counts the changed lines', () => {
    const lines = Array.from({ length: 1000 }, (_, i) => `line ${i}`);
    const changed = [...lines];
    changed[10] = 'changed 10';
    changed.splice(500, 1);
    changed.splice(900, 0, 'new');
    const runs = diffLines(lines.join('\n'), changed.join('\n'));
    expect(countChanges(runs)).toEqual({ removed: 2, inserted: 2 });
    expect(runs.map((r) => r.kind)).toEqual([
      'same',
      'removed',
      'inserted',
      'same',
      'removed',
      'same',
      'inserted',
      'same',
    ]);
    expect(runs.filter((r) => r.kind === 'same').reduce((n, r) => n + r.lines.length, 0)).toBe(998);
  });
});

describe('line endings', () => {
  it.each([
    ['a\nb\n', '\n'],
    ['a\r\nb\r\n', '\r\n'],
    ['a\r\nb\nc\r\n', '\r\n'],
    ['a\nb\nc\r\n', '\n'],
    ['one line', null],
  ])('%j uses %j', (text, ending) => {
    expect(lineEndingOf(text)).toBe(ending);
  });

  it('converts to LF and back', () => {
    expect(toLf('a\r\nb\rc\n')).toBe('a\nb\nc\n');
    expect(withLineEnding('a\nb\n', '\r\n')).toBe('a\r\nb\r\n');
    expect(splitLines('a\nb\n')).toEqual(['a', 'b']);
    expect(splitLines('a\n\n')).toEqual(['a', '']);
    expect(splitLines('')).toEqual([]);
  });
});

describe('diffWords', () => {
  it('marks the words changed and keeps the rest', () => {
    expect(diffWords('The quick brown fox', 'The slow brown fox jumps')).toEqual([
      { kind: 'same', text: 'The ' },
      { kind: 'removed', text: 'quick' },
      { kind: 'inserted', text: 'slow' },
      { kind: 'same', text: ' brown fox' },
      { kind: 'inserted', text: ' jumps' },
    ]);
  });

  it('sees no change where only line endings differ', () => {
    expect(diffWords('one\r\ntwo', 'one\ntwo')).toEqual([{ kind: 'same', text: 'one\ntwo' }]);
  });

  it.each([
    ['same text', 'a b c', 'a b c', 1],
    ['nothing in common', 'alpha beta', 'gamma delta', 0],
    ['both empty', '', '', 1],
  ])('similarity of %s', (_name, a, b, expected) => {
    expect(similarity(diffWords(a, b))).toBe(expected);
  });
});
