// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { WIDE_CLASS, markWideBoxes } from './scrollers';

/** Gives an element the widths a laid-out page would (jsdom lays nothing out). */
function widths(element: Element, scroll: number, client: number) {
  Object.defineProperty(element, 'scrollWidth', { configurable: true, value: scroll });
  Object.defineProperty(element, 'clientWidth', { configurable: true, value: client });
}

describe('markWideBoxes', () => {
  it('marks the code and table boxes whose content is wider, and unmarks them once it fits', () => {
    const root = document.createElement('div');
    root.innerHTML =
      '<pre class="md-code-pre">short</pre><pre class="md-code-pre">long</pre>' +
      '<div class="md-table-wrap"><table></table></div><p>text</p>';
    const [short, long] = root.querySelectorAll('pre');
    const table = root.querySelector('.md-table-wrap')!;
    widths(short, 300, 600);
    widths(long, 2000, 600);
    widths(table, 600, 600);
    markWideBoxes(root);
    const marked = () =>
      Array.from(root.querySelectorAll(`.${WIDE_CLASS}`), (e) => e.textContent || e.localName);
    expect(marked()).toEqual(['long']);

    // A narrower document: the table no longer fits; the long code now does.
    widths(table, 600, 400);
    widths(long, 2000, 2000);
    markWideBoxes(root);
    expect(marked()).toEqual(['div']);
    expect(root.querySelector('p')!.classList.contains(WIDE_CLASS)).toBe(false);
  });
});
