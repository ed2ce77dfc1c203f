// @vitest-environment jsdom
// Raw HTML that DOMPurify would keep as it is skips its pass: the check must
// never let through anything that DOMPurify would have changed.
import { describe, expect, it } from 'vitest';
import corpus from '../hostile-corpus.json';
import { markdownToHtml } from '../parse/markdownToHtml';
import { isPlainlySafe, purifiedHtml, rawRoots } from './sanitize';

const MARK = 'm1a2r3k4';

function rootsOf(html: string, mark = MARK): Element[] {
  const body = new DOMParser().parseFromString(html, 'text/html').body;
  return rawRoots(body, mark).roots;
}

describe('isPlainlySafe', () => {
  it.each<[string, string, boolean]>([
    [
      'details with keys and a styled span',
      '<details open><summary>More</summary><p>Press <kbd>Ctrl</kbd>+<kbd>S</kbd> to <span style="color:var(--accent)">save</span></p></details>',
      true,
    ],
    [
      'an aligned paragraph with a link',
      '<p align="center"><a href="https://example.org/x">x</a></p>',
      true,
    ],
    ['a table', '<table><tbody><tr><td colspan="2">a</td></tr></tbody></table>', true],
    ["the parser's own element inside raw HTML", `<div><p data-md="${MARK}">x</p></div>`, true],
    ['a script link', '<a href="javascript:alert(1)">x</a>', false],
    [
      'a style that loads a script URL',
      '<span style="background:url(javascript:alert(1))">x</span>',
      false,
    ],
    ['an event handler', '<div onclick="alert(1)">x</div>', false],
    ['a value DOMPurify trims', '<span title=" padded">x</span>', false],
    ['text that reads as markup', '<span>&lt;img src=x onerror=alert(1)&gt;</span>', false],
    ['a comment', '<div><!-- note --></div>', false],
    ['a name that clobbers the document', '<span id="location">x</span>', false],
    ['a value that closes a comment', '<div title="-->">x</div>', false],
    [
      "the parser's own element with a value DOMPurify drops all the same",
      `<div><a data-md="${MARK}" href="https://example.org" title="a]>b">x</a></div>`,
      false,
    ],
    ['an attribute only the renderer may write', '<a data-md-href="docs/a.md">x</a>', false],
    ['an image', '<img src="logo.png">', false],
    ['SVG', '<svg><text>x</text></svg>', false],
    ['a forbidden element inside a plain one', '<div><style>p{}</style></div>', false],
    ['an element DOMPurify removes', '<div><template><b>x</b></template></div>', false],
  ])('%s', (_, html, plain) => {
    const roots = rootsOf(html);
    expect(roots).toHaveLength(1);
    expect(isPlainlySafe(roots[0], MARK)).toBe(plain);
    if (plain) expect(purifiedHtml(roots[0], MARK)).toBe(roots[0].outerHTML);
  });

  it('passes nothing of the hostile corpus that DOMPurify would change', () => {
    let plain = 0;
    for (const { name, source } of corpus) {
      for (const root of rootsOf(markdownToHtml(source, MARK))) {
        if (!isPlainlySafe(root, MARK)) continue;
        plain++;
        expect(purifiedHtml(root, MARK), name).toBe(root.outerHTML);
      }
    }
    // The corpus has plain HTML around its vectors: the check above has cases.
    expect(plain).toBeGreaterThan(0);
  });
});
