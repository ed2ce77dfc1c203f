import { describe, expect, it } from 'vitest';
import { findInLines, markMatchesInHtml, MAX_HITS, type Hit } from './find';

const spans = (hits: Hit[]) => hits.map((h) => [h.line, h.start, h.end]);

describe('findInLines', () => {
  it.each([
    [
      'case-insensitive by default',
      ['Foo foo'],
      'foo',
      false,
      false,
      [
        [0, 0, 3],
        [0, 4, 7],
      ],
    ],
    ['match case', ['Foo foo'], 'foo', true, false, [[0, 4, 7]]],
    [
      'hits never overlap',
      ['aaaa'],
      'aa',
      false,
      false,
      [
        [0, 0, 2],
        [0, 2, 4],
      ],
    ],
    ['whole word finds id in (id)', ['(id)'], 'id', false, true, [[0, 1, 3]]],
    ['whole word skips ids and _id', ['ids _id id2'], 'id', false, true, []],
    ['whole word over letters of any script', ['éid id'], 'id', false, true, [[0, 4, 6]]],
    ['a rejected hit continues one character later', ['xaa aa'], 'aa', false, true, [[0, 4, 6]]],
    [
      'several lines',
      ['a', 'b', 'ab'],
      'b',
      false,
      false,
      [
        [1, 0, 1],
        [2, 1, 2],
      ],
    ],
    ['empty query', ['abc'], '', false, false, []],
  ] as const)('%s', (_, lines, query, cs, ww, expected) => {
    expect(spans(findInLines(lines, query, cs, ww))).toEqual(expected);
  });

  it('stops at the cap', () => {
    const lines = Array.from({ length: 3000 }, () => 'x x x x');
    expect(findInLines(lines, 'x', false, false)).toHaveLength(MAX_HITS);
  });
});

describe('markMatchesInHtml', () => {
  const hit = (start: number, end: number): Hit => ({ line: 0, start, end });
  const M = '<mark class="code-viewer-match">';
  const A = '<mark class="code-viewer-match code-viewer-match--active">';
  it.each([
    ['plain text', 'abcdef', [hit(1, 3)], -1, `a${M}bc</mark>def`],
    ['the active hit', 'abab', [hit(0, 2), hit(2, 4)], 1, `${M}ab</mark>${A}ab</mark>`],
    ['an entity counts as one character', 'a&lt;b', [hit(1, 2)], -1, `a${M}&lt;</mark>b`],
    [
      'a mark across a span boundary is closed and reopened',
      'ab<span class="k">cd</span>',
      [hit(1, 3)],
      -1,
      `a${M}b</mark><span class="k">${M}c</mark>d</span>`,
    ],
    [
      'a hit that ends at a tag closes before it',
      '<span class="k">ab</span>c',
      [hit(0, 2)],
      -1,
      `<span class="k">${M}ab</mark></span>c`,
    ],
    ['a hit at the end of the line', 'x&amp;', [hit(1, 2)], -1, `x${M}&amp;</mark>`],
    ['no hits', '<b>x</b>', [], -1, '<b>x</b>'],
  ])('%s', (_, html, hits, active, expected) => {
    expect(markMatchesInHtml(html, hits, active)).toBe(expected);
  });
});
