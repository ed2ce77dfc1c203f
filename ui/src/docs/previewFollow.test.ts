import { describe, expect, it } from 'vitest';
import { previewOffsetForLine } from './previewFollow';

describe('previewOffsetForLine', () => {
  // Headings on lines 10 and 30, drawn at 400 and 1400 pixels; 1900 high, 50 lines.
  const anchors = [
    { line: 30, top: 1400 },
    { line: 10, top: 400 },
  ];
  it.each([
    ['the first line', 1, 0],
    ['between the top and the first heading', 5.5, 200],
    ['a heading', 10, 400],
    ['half way between two headings', 20, 900],
    ['the last heading', 30, 1400],
    ['half way to the end', 40.5, 1650],
    ['the last line', 50, 1400 + (20 / 21) * 500],
  ])('places %s', (_name, line, top) => {
    expect(previewOffsetForLine(line, 50, anchors, 1900)).toBeCloseTo(top);
  });

  it('goes by the lines alone without headings', () => {
    expect(previewOffsetForLine(51, 100, [], 1000)).toBeCloseTo(500);
  });

  it('ignores anchors outside the text (a heading the draft no longer holds)', () => {
    expect(previewOffsetForLine(6, 10, [{ line: 40, top: 100 }], 1000)).toBeCloseTo(500);
  });

  it('never runs backwards when a later heading is drawn higher', () => {
    const odd = [
      { line: 10, top: 800 },
      { line: 20, top: 300 },
    ];
    expect(previewOffsetForLine(15, 30, odd, 1000)).toBe(800);
  });
});
