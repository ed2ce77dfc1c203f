import { describe, expect, it } from 'vitest';
import { markdownToHtml, markdownToSegments } from './markdownToHtml';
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
