import { describe, expect, it } from 'vitest';
import {
  buildHeadingTree,
  extractHeadings,
  headingSlug,
  headingText,
  uniqueHeadingId,
  type HeadingRecord,
} from './headings';

describe('headingText', () => {
  it.each([
    ['Install *the* `cli`', 'Install the cli'],
    ['See [the guide](guide.md) now', 'See the guide now'],
    ['![Logo](logo.png) Brand', 'Logo Brand'],
    ['A <kbd>Ctrl</kbd> key', 'A Ctrl key'],
    ['  lots   of\tspace  ', 'lots of space'],
    ['~~old~~ __new__', 'old new'],
  ])('%j → %j', (input, output) => {
    expect(headingText(input)).toBe(output);
  });
});

describe('headingSlug', () => {
  it.each([
    ['Setup', 'setup'],
    ['Ünïcode & Co', 'unicode-and-co'],
    ['Getting  Started -- Now!', 'getting-started-now'],
    ['What is `foo()`?', 'what-is-foo'],
    ['Ça va? Déjà vu', 'ca-va-deja-vu'],
    ['Øresund straße', 'øresund-straße'],
    ['日本語', 'section'],
    ['***', 'section'],
    ['-leading and trailing-', 'leading-and-trailing'],
  ])('%j → %j', (input, output) => {
    expect(headingSlug(input)).toBe(output);
  });
});

describe('uniqueHeadingId', () => {
  it('numbers repeated slugs from the second occurrence', () => {
    const counters = new Map<string, number>();
    expect(
      ['Setup', 'Other', 'Setup', 'setup', '!!', '??'].map((t) => uniqueHeadingId(t, counters)),
    ).toEqual(['setup', 'other', 'setup-2', 'setup-3', 'section', 'section-2']);
  });
});

describe('extractHeadings', () => {
  const ids = (source: string, depth?: number) =>
    extractHeadings(source, depth).map((h) => [h.id, h.level, h.line]);

  it('reads ATX and setext headings with their text lines', () => {
    const source = [
      '# Title #', // 1
      '', // 2
      'Setext one', // 3
      '===', // 4
      'Setext two', // 5
      '---   ', // 6
      '   ### Indented', // 7
      '    # code, not a heading', // 8
      '#nospace', // 9
      '#### Deep', // 10
      '##### Deeper', // 11
    ].join('\n');
    expect(ids(source)).toEqual([
      ['title', 1, 1],
      ['setext-one', 1, 3],
      ['setext-two', 2, 5],
      ['indented', 3, 7],
      ['deep', 4, 10],
    ]);
    expect(ids(source, 6).slice(-1)).toEqual([['deeper', 5, 11]]);
    expect(ids(source, 2).map(([id]) => id)).toEqual(['title', 'setext-one', 'setext-two']);
  });

  it('gives repeated headings numbered ids', () => {
    expect(ids('# Setup\n## Setup\n### Setup')).toEqual([
      ['setup', 1, 1],
      ['setup-2', 2, 2],
      ['setup-3', 3, 3],
    ]);
  });

  it('skips fenced code; any fence closes any fence', () => {
    const source = '```\n# not a heading\n~~~\n# After\n~~~md\n# inside\n```\n# Last';
    expect(ids(source)).toEqual([
      ['after', 1, 4],
      ['last', 1, 8],
    ]);
  });

  it('does not take a two-character underline for a heading', () => {
    expect(ids('Short\n--\n# Real')).toEqual([['real', 1, 3]]);
  });

  it('skips headings whose text reduces to nothing, and reads CRLF sources', () => {
    expect(ids('# ![](a.png)\r\n##\r\n# **Bold** title\r\n')).toEqual([['bold-title', 1, 3]]);
  });
});

describe('buildHeadingTree', () => {
  const h = (id: string, level: number): HeadingRecord => ({ id, text: id, level, line: 0 });
  const shape = (nodes: ReturnType<typeof buildHeadingTree>): unknown =>
    nodes.map((n) => (n.children.length ? [n.id, shape(n.children)] : n.id));

  it('nests each heading under the nearest earlier heading of a lower level', () => {
    const tree = buildHeadingTree([
      h('a', 1),
      h('b', 2),
      h('c', 3),
      h('d', 2),
      h('e', 1),
      h('f', 3),
      h('g', 2),
    ]);
    expect(shape(tree)).toEqual([
      ['a', [['b', ['c']], 'd']],
      ['e', ['f', 'g']],
    ]);
  });

  it('keeps headings that start deeper than later ones at the root', () => {
    expect(shape(buildHeadingTree([h('x', 3), h('y', 2), h('z', 4)]))).toEqual(['x', ['y', ['z']]]);
  });
});
