import { describe, expect, it } from 'vitest';
import { buildHeadingTree, extractHeadings } from '../markdown';
import { activeHeadingIndex, flattenOutline, headingJumpTop } from './documentMapRules';

describe('activeHeadingIndex', () => {
  // Heading tops relative to the viewport, the edge being 96 below the scroller's top (0).
  it.each([
    ['none above the edge: the first', [200, 400, 900], 96, 0],
    ['scrolled back above the first: still the first', [500, 800], 96, 0],
    ['the third within 96 pixels', [-900, -300, 90, 700], 96, 2],
    ['exactly at the edge counts', [-10, 96, 97], 96, 1],
    ['all above: the last', [-300, -200, -100], 96, 2],
    ['one heading', [1000], 96, 0],
  ])('%s', (_, tops, edge, expected) => {
    const measured: number[] = [];
    const index = activeHeadingIndex(tops.length, (i) => (measured.push(i), tops[i]), edge);
    expect(index).toBe(expected);
    expect(measured.length).toBeLessThanOrEqual(Math.ceil(Math.log2(tops.length + 1)));
  });

  it('measures few of many headings', () => {
    const tops = Array.from({ length: 5000 }, (_, i) => i * 40 - 100_000);
    let measured = 0;
    const index = activeHeadingIndex(tops.length, (i) => (measured++, tops[i]), 96);
    expect(index).toBe(2502);
    expect(measured).toBeLessThanOrEqual(13);
  });
});

describe('headingJumpTop', () => {
  it.each([
    // scrollTop, heading top, reading top, gap → position
    [0, 500, 100, 24, 376],
    [1000, -200, 100, 24, 676],
    [0, 110, 100, 24, 0],
    [300, 124, 100, 24, 300],
  ])('from %i with the heading at %i', (scrollTop, headingTop, readingTop, gap, expected) => {
    expect(headingJumpTop(scrollTop, headingTop, readingTop, gap)).toBe(expected);
  });
});

describe('flattenOutline', () => {
  const tree = buildHeadingTree(
    extractHeadings('# A\n## A1\n### A1a\n## A2\n# B\n### B1\n#### B1a\n# C\n', 4),
  );
  const drawn = (closed: string[]) =>
    flattenOutline(tree, new Set(closed)).map((r) => `${r.depth}:${r.node.id}${r.open ? '' : '+'}`);

  it.each([
    ['all open: depth first', [], ['0:a', '1:a1', '2:a1a', '1:a2', '0:b', '1:b1', '2:b1a', '0:c']],
    ['a closed node hides all below it', ['a'], ['0:a+', '0:b', '1:b1', '2:b1a', '0:c']],
    ['a closed inner node', ['b1'], ['0:a', '1:a1', '2:a1a', '1:a2', '0:b', '1:b1+', '0:c']],
  ])('%s', (_, closed, expected) => {
    expect(drawn(closed)).toEqual(expected);
  });
});
