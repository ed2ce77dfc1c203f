// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import {
  clearRenderedHighlights,
  highlightRenderedMatches,
  matchMarker,
  revealInList,
  setActiveHighlight,
} from './highlight';

function rendered(html: string): HTMLElement {
  const root = document.createElement('div');
  root.innerHTML = html;
  return root;
}

describe('matchMarker', () => {
  // 400 paragraphs, every third holding the word twice.
  const html = Array.from({ length: 400 }, (_, i) =>
    i % 3 ? `<p>line ${i}</p>` : `<p>word ${i} <em>and</em> word</p>`,
  ).join('');

  it('marks a stretch per call, in document order, the same marks as in one go', () => {
    const whole = highlightRenderedMatches(rendered(html), 'word').map((m) => m.textContent);
    const root = rendered(html);
    const mark = matchMarker(root, 'word');
    const stretches: number[] = [];
    let all: HTMLElement[] = [];
    for (let done = false; !done;) {
      let checks = 0;
      const stretch = mark(() => ++checks > 1);
      stretches.push(stretch.marks.length);
      all = all.concat(stretch.marks);
      done = stretch.done;
    }
    expect(stretches.length).toBeGreaterThan(3);
    expect(all.map((m) => m.textContent)).toEqual(whole);
    expect(all).toHaveLength(268);
    // In document order: each mark follows the one before.
    for (let i = 1; i < all.length; i++)
      expect(
        all[i - 1].compareDocumentPosition(all[i]) & Node.DOCUMENT_POSITION_FOLLOWING,
      ).toBeTruthy();
  });

  it('ends the walk when the document changed under it, keeping what it marked', () => {
    const root = rendered(html);
    const mark = matchMarker(root, 'word');
    let checks = 0;
    const first = mark(() => ++checks > 1);
    expect(first.done).toBe(false);
    // All but the first paragraph go, the walk's next stop with them.
    while (root.childNodes.length > 1) root.lastChild!.remove();
    expect(mark(() => false)).toEqual({ marks: [], done: true });
    expect(root.contains(first.marks[0])).toBe(true);
  });
});

describe('highlightRenderedMatches', () => {
  it.each([
    // html, query, marked texts, html text afterwards unchanged
    ['<p>Foo and foo</p>', 'FOO', ['Foo', 'foo']],
    ['<p>a   b</p><p>a b</p>', '  a  b ', ['a b']],
    ['<p>a <strong>very</strong> big deal</p>', 'very big', []],
    ['<p>code</p><script>code()</script><style>.code{}</style>', 'code', ['code']],
    ['<p>x</p>', '   ', []],
    ['<p>(x) + (x)</p>', '(x)', ['(x)', '(x)']],
    ['<p>aaaa</p>', 'aa', ['aa', 'aa']],
  ])('%s with %j', (html, query, expected) => {
    const root = rendered(html);
    const text = root.textContent;
    const marks = highlightRenderedMatches(root, query);
    expect(marks.map((m) => m.textContent)).toEqual(expected);
    expect(root.textContent).toBe(text);
    for (const mark of marks) {
      expect(mark.localName).toBe('mark');
      expect(mark.getAttribute('data-doc-search-match')).toBe('true');
      expect(mark.getAttribute('data-doc-search-active')).toBe('false');
    }
  });

  it('replaces the marks of the query before, leaving the text as it was', () => {
    const root = rendered('<p>alpha beta alpha</p>');
    highlightRenderedMatches(root, 'alpha');
    const marks = highlightRenderedMatches(root, 'beta');
    expect(marks.map((m) => m.textContent)).toEqual(['beta']);
    expect(root.querySelectorAll('mark')).toHaveLength(1);
    clearRenderedHighlights(root);
    expect(root.innerHTML).toBe('<p>alpha beta alpha</p>');
    expect(root.querySelector('p')!.childNodes).toHaveLength(1);
  });
});

describe('setActiveHighlight', () => {
  it.each([
    [0, 0],
    [2, 2],
    [7, 2],
    [-1, 0],
  ])('index %i makes mark %i active', (index, expected) => {
    const root = rendered('<p>x x x</p>');
    const marks = highlightRenderedMatches(root, 'x');
    setActiveHighlight(marks, 1);
    const active = setActiveHighlight(marks, index);
    expect(active).toBe(marks[expected]);
    expect(marks.map((m) => m.getAttribute('data-doc-search-active'))).toEqual(
      marks.map((_, i) => (i === expected ? 'true' : 'false')),
    );
  });

  it('answers null without marks', () => {
    expect(setActiveHighlight([], 3)).toBeNull();
  });
});

describe('revealInList', () => {
  const box = (top: number, bottom: number) => ({ top, bottom }) as DOMRect;
  it.each([
    ['below: scrolled down by the overhang', 100, 200, 180, 230, 130],
    ['above: scrolled up', 100, 200, 60, 90, 60],
    ['inside: left alone', 100, 200, 120, 160, 100],
  ])('%s', (_, viewTop, viewBottom, itemTop, itemBottom, expected) => {
    const list = document.createElement('div');
    const item = document.createElement('div');
    list.getBoundingClientRect = () => box(viewTop, viewBottom);
    item.getBoundingClientRect = () => box(itemTop, itemBottom);
    let scrollTop = 100;
    Object.defineProperty(list, 'scrollTop', { get: () => scrollTop, set: (v) => (scrollTop = v) });
    revealInList(list, item);
    expect(scrollTop).toBe(expected);
  });
});
