import { describe, expect, it } from 'vitest';
import { markdownToHtml, markdownToSegments, segmentPieces } from './markdownToHtml';
import corpus from '../hostile-corpus.json';
import { LIVE_OPTIONS } from './testOptions';
import { rawOpenAfter } from './segments';

const OPTIONS = LIVE_OPTIONS;

describe('rawOpenAfter', () => {
  it.each([
    ['<details><summary>s</summary><p>x</p></details>', [], []],
    ['<div align="center">', [], ['div']],
    ['</div>', ['div'], []],
    ['<img src="a.png"><br/><hr><input type=checkbox>', [], []],
    ['<svg><path d="M0 0"/></svg>', [], []],
    ['<DIV/>', [], ['div']],
    ['<!-- <div> -->', [], []],
    ['<!--><div>-->', [], ['div']],
    ['<!-- a --!><div>', [], ['div']],
    ['<p title="a>b">x</p>', [], []],
    ['<textarea><b>x</b></TEXTAREA >', [], []],
    ['<style>p { color: red }</style>', [], []],
    // What the scan cannot follow leaves everything after it together.
    ['</div>', [], null],
    ['<div><span></div>', [], null],
    ['<b>bold </i>', [], null],
    ['<textarea>never closed', [], null],
    ['<!-- never closed', [], null],
    ['<div title="never closed', [], null],
    ['<![CDATA[ x ]]>', [], null],
    ['a<b then', [], null],
    ['a < b', [], []],
    ['<p>x</p>', null, null],
  ])('%s after %j: %j', (html, before, after) => {
    expect(rawOpenAfter(html, before)).toEqual(after);
  });
});

describe('markdownToSegments', () => {
  const documents: [string, string, string[]][] = [
    ['blocks', '# A\n\ntext\n\n- x\n- y\n\n---', ['<h1', '<p', '<ul', '<hr']],
    [
      'raw HTML around Markdown',
      '<div align="center">\n\n# A\n\ntext\n\n</div>\n\n# B',
      ['<div align', '<h1'],
    ],
    [
      'a closed raw block',
      '<details><summary>s</summary>\n<p>x</p>\n</details>\n\nz',
      ['<details', '<p'],
    ],
    ['an inline element left open', 'a <b>bold\n\n# next\n\nc</b>\n\n# last', ['<p', '<h1']],
    ['a raw tag the scan cannot follow', 'x\n\n<div title="open\n\n# A\n\n# B', ['<p', '<div']],
    [
      'footnotes',
      'See[^1] and `code`.\n\n```ts\nlet a\n```\n\n[^1]: The note.',
      // The code block's frame differs with the element renderers.
      ['<p', '<', '<hr'],
    ],
    ['nothing', '', []],
  ];
  it.each(documents)(
    'cuts %s at the top-level blocks that stand alone',
    (_name, source, starts) => {
      for (const options of [undefined, OPTIONS]) {
        const segments = markdownToSegments(source, 'M', options);
        expect(segments.join('')).toBe(markdownToHtml(source, 'M', options));
        // Each of the parser's tags carries its mark once.
        expect(segments.join('')).not.toMatch(/data-md="M"[^>]*data-md="M"/);
        expect(segments.map((segment, i) => segment.startsWith(starts[i]) || segment)).toEqual(
          starts.map(() => true),
        );
      }
    },
  );
});

describe('segmentPieces', () => {
  // Blocks of every kind, with the constructs whose reach a cut must not
  // break: raw HTML left open across blocks, a fence holding a heading line
  // and blank lines, an HTML comment spanning blank lines, lists and quotes
  // with blank lines inside, a table, a heading as the first line.
  const LONG = [
    '# Title',
    'text with `code` and a https://example.com link',
    '<div align="center">',
    '## Inside raw HTML',
    'Still *inside*.',
    '</div>',
    '```md\n# not a heading\n\n\ntext\n```',
    '<!-- a comment\n\n# still the comment\n\n-->',
    '- one\n\n  more of one\n\n- two\n  - [ ] task',
    '> quoted\n>\n> # quoted heading',
    '| a | b |\n|---|---|\n| 1 | 2 |',
    'a <b>bold\n\n# next\n\nc</b>',
    '    indented code\n\n    more',
    '## Last\n\nThe end.',
  ].join('\n\n');

  it.each([1, 7, 40, 120])(
    'joined, pieces of %i characters are the whole rendering, cut as the whole one is',
    (size) => {
      for (const options of [undefined, OPTIONS]) {
        const pieces = [...segmentPieces(LONG, 'M', options, size)];
        expect(pieces.length).toBeGreaterThan(1);
        expect(pieces.flat().join('')).toBe(markdownToHtml(LONG, 'M', options));
        expect(pieces.flat()).toEqual(markdownToSegments(LONG, 'M', options));
      }
    },
  );

  it('makes the first piece of its own size, smaller than the others, the same rendering joined', () => {
    const doc = Array.from({ length: 60 }, (_, i) => `Paragraph ${i} of the text.`).join('\n\n');
    const even = [...segmentPieces(doc, 'M', OPTIONS, 300)];
    const small = [...segmentPieces(doc, 'M', OPTIONS, 300, 60)];
    expect(small[0].length).toBeGreaterThan(0);
    expect(small[0].length).toBeLessThan(even[0].length / 2);
    expect(small[1].length).toBeGreaterThan(small[0].length);
    expect(small.flat()).toEqual(even.flat());
    // A first size larger than the others changes nothing.
    expect([...segmentPieces(doc, 'M', OPTIONS, 300, 1000)]).toEqual(even);
  });

  it('cuts every hostile document as a whole rendering does, whatever the pieces', () => {
    for (const { name, source } of corpus as { name: string; source: string }[]) {
      const doc = `# Before\n\ntext\n\n${source}\n\n## After\n\nMore.\n\n# End`;
      const whole = markdownToSegments(doc, 'M', OPTIONS);
      for (const size of [1, 30]) {
        expect([...segmentPieces(doc, 'M', OPTIONS, size)].flat(), name).toEqual(whole);
      }
    }
  });

  it.each([
    ['a link reference', 'See [the guide].\n\n# Later\n\n[the guide]: guide.md'],
    ['a footnote', 'Note[^1].\n\n# Later\n\n[^1]: The note.'],
    ['an inline footnote', 'Note^[inline].\n\n# Later\n\nmore'],
  ])('comes in one piece with %s: other parts read it', (_name, source) => {
    const pieces = [...segmentPieces(source, 'M', OPTIONS, 1)];
    expect(pieces).toHaveLength(1);
    expect(pieces[0].join('')).toBe(markdownToHtml(source, 'M', OPTIONS));
  });

  it('numbers the headings of later pieces by their lines in the whole source', () => {
    const source = '# One\n\ntext\n\n# One\n\n## Two';
    const html = [...segmentPieces(source, 'M', OPTIONS, 1)].flat().join('');
    expect(html).toContain('id="one-2"');
    expect(html).toContain('data-source-line="7"');
  });
});
