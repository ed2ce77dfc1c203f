// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { actionOf } from '../page/actions';
import { linkCodeRefs } from './codeRefs';

const LINK = { basePath: 'docs/guide.md', projectId: 'p1', canOpenCode: true, desktop: true };

function page(html: string): HTMLElement {
  const host = document.createElement('div');
  host.innerHTML = html;
  return host;
}

const codes = (host: Element) =>
  Array.from(host.querySelectorAll('code'), (c) => [c.className, c.getAttribute('title')]);

describe('linkCodeRefs', () => {
  it('links the code that names a resolved file, in text and in blocks without a language', () => {
    const host = page(
      '<p><code class="md-inline-code">src/app.ts:10-20</code> <code class="md-inline-code">other.ts</code> <code class="md-inline-code">npm test</code></p>' +
        '<pre><code class="md-inline-code">src/app.ts</code></pre>' +
        '<pre><code class="language-ts">src/app.ts</code></pre>',
    );
    const changed: string[] = [];
    linkCodeRefs(host.childNodes, new Map([['src/app.ts', 'pkg/src/app.ts']]), (c) =>
      changed.push(c.className),
    );
    expect(codes(host)).toEqual([
      ['md-code-ref', 'Open pkg/src/app.ts'],
      ['md-inline-code', null],
      ['md-inline-code', null],
      ['md-code-ref', 'Open pkg/src/app.ts'],
      ['language-ts', null],
    ]);
    // Told before each change, while the element still shows the rendering.
    expect(changed).toEqual(['md-inline-code', 'md-inline-code']);
    const code = host.querySelector('code')!;
    expect(code.getAttribute('role')).toBe('link');
    expect(code.getAttribute('tabindex')).toBe('0');
    expect(actionOf(code, LINK)).toEqual({
      kind: 'code-ref',
      path: 'pkg/src/app.ts',
      ranges: [{ first: 10, last: 20 }],
    });
  });

  it('follows new answers: relinks, unlinks, and leaves unchanged links alone', () => {
    const host = page(
      '<p><code class="md-inline-code">a.ts</code> <code class="md-inline-code">b.ts</code></p>',
    );
    const changes: string[] = [];
    const link = (refs: [string, string][]) =>
      linkCodeRefs(host.childNodes, new Map(refs), (c) => changes.push(c.textContent!));
    link([
      ['a.ts', 'x/a.ts'],
      ['b.ts', 'x/b.ts'],
    ]);
    link([
      ['a.ts', 'x/a.ts'],
      ['b.ts', 'y/b.ts'],
    ]);
    expect(codes(host)).toEqual([
      ['md-code-ref', 'Open x/a.ts'],
      ['md-code-ref', 'Open y/b.ts'],
    ]);
    link([]);
    expect(codes(host)).toEqual([
      ['md-inline-code', null],
      ['md-inline-code', null],
    ]);
    const code = host.querySelector('code')!;
    expect(['role', 'tabindex', 'data-code-path'].map((a) => code.getAttribute(a))).toEqual([
      null,
      null,
      null,
    ]);
    expect(actionOf(code, LINK)).toBeUndefined();
    expect(changes).toEqual(['a.ts', 'b.ts', 'b.ts', 'a.ts', 'b.ts']);
  });
});
