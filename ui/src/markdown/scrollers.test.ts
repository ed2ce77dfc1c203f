// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { FITS_CLASS, markFittingBoxes } from './scrollers';

/** Gives an element the widths a laid-out page would (jsdom lays nothing out). */
function widths(element: Element, scroll: number, client: number) {
  Object.defineProperty(element, 'scrollWidth', { configurable: true, value: scroll });
  Object.defineProperty(element, 'clientWidth', { configurable: true, value: client });
}

describe('markFittingBoxes', () => {
  it('marks the code and table boxes whose content fits, and unmarks them once it no longer does', () => {
    const root = document.createElement('div');
    root.innerHTML =
      '<pre class="md-code-pre">short</pre><pre class="md-code-pre">long</pre>' +
      '<div class="md-table-wrap"><table></table></div><p>text</p>';
    const [short, long] = root.querySelectorAll('pre');
    const table = root.querySelector('.md-table-wrap')!;
    widths(short, 300, 600);
    widths(long, 2000, 600);
    widths(table, 600, 600);
    markFittingBoxes(root);
    const marked = () =>
      Array.from(root.querySelectorAll(`.${FITS_CLASS}`), (e) => e.textContent || e.localName);
    expect(marked()).toEqual(['short', 'div']);

    // A narrower document: the table no longer fits, the long code now does.
    widths(table, 600, 400);
    widths(long, 2000, 2000);
    markFittingBoxes(root);
    expect(marked()).toEqual(['short', 'long']);
    expect(root.querySelector('p')!.classList.contains(FITS_CLASS)).toBe(false);
  });
});
