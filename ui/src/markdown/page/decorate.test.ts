// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { actionOf, isCopyCodeButton } from './actions';
import type { ElementOptions } from '../parse/elements';
import { renderDocument } from './render';

const LIVE: ElementOptions = {
  link: { basePath: 'docs/guide.md', projectId: 'p1', canOpenCode: true, desktop: true },
  staticMode: false,
  includeCodeCopyButton: true,
  lightbox: true,
};
const STATIC: ElementOptions = { ...LIVE, staticMode: true, lightbox: false };

/** An element as markup with its attributes sorted and the parser's marks left out. */
function canonical(node: Node): string {
  if (node.nodeType !== Node.ELEMENT_NODE) {
    const text = node.textContent ?? '';
    // Line feeds between block tags show nothing (the live view leaves them out).
    return /^\n+$/.test(text) && !node.parentElement?.closest('pre') ? '' : text;
  }
  const element = node as Element;
  const attributes = Array.from(element.attributes)
    .filter((a) => a.name !== 'data-md')
    .map((a) => ` ${a.name}="${a.value}"`)
    .sort()
    .join('');
  const inside = Array.from(element.childNodes, canonical).join('');
  return `<${element.localName}${attributes}>${inside}</${element.localName}>`;
}

function shown(source: string, selector: string, options: ElementOptions): string {
  const element = renderDocument(source, options).body.querySelector(selector);
  return element ? canonical(element) : 'nothing';
}

describe('the element renderers', () => {
  // The renderer writes the parser's elements in their final form; raw HTML
  // is decorated on the page. Both must come out the same.
  const cases: [string, string, string, string][] = [
    ['document link', '[Up](../README.md#intro)', '<a href="../README.md#intro">Up</a>', 'a'],
    ['source file link', '[main](../src/main.rs#L5)', '<a href="../src/main.rs#L5">main</a>', 'a'],
    ['other project file', '[page](page.html)', '<a href="page.html">page</a>', 'a'],
    ['web link', '[web](https://example.com)', '<a href="https://example.com">web</a>', 'a'],
    ['anchor', '[top](#setup)', '<a href="#setup">top</a>', 'a'],
    ['project image', '![A](img/d.png)', '<img src="img/d.png" alt="A">', '.md-image-frame'],
    ['image without a source', '![A]()', '<img src="" alt="A">', '.md-image-frame'],
    ['inline code', '`npm test`', '<code>npm test</code>', 'code'],
    ['code reference', '`src/app.ts:3`', '<code>src/app.ts:3</code>', 'code'],
    [
      'block with a language',
      '```TS\nlet a = 1\n```',
      '<pre><code class="language-TS">let a = 1\n</code></pre>',
      '.md-code-block',
    ],
    [
      'block without a language, holding a code reference',
      '```\nsrc/app.ts\n```',
      '<pre><code>src/app.ts\n</code></pre>',
      '.md-code-block',
    ],
    [
      'JSON block',
      '```\n{"a":[1,true]}\n```',
      '<pre><code>{"a":[1,true]}\n</code></pre>',
      '.md-code-block',
    ],
    [
      'table',
      '| a |\n|---|\n| 1 |',
      '<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>1</td>\n</tr>\n</tbody>\n</table>',
      '.md-table-wrap',
    ],
  ];
  for (const [mode, options] of [
    ['live', LIVE],
    ['static', STATIC],
  ] as const) {
    it.each(cases)(
      `give a %s written in Markdown and in raw HTML the same form (${mode})`,
      (_name, markdown, raw, selector) => {
        const expected = shown(markdown, selector, options);
        expect(expected).not.toBe('nothing');
        expect(shown(raw, selector, options)).toBe(expected);
      },
    );
  }

  it('leave the parser elements inside raw HTML as the renderer wrote them', () => {
    // A centred block of badges and links: Markdown between the lines of a
    // raw <div> ends up inside it, and passes the sanitiser with it.
    const { body } = renderDocument(
      '<div align="center">\n\n![Logo](logo.png)\n\n[Guide](other.md) `src/app.ts`\n\n</div>',
      LIVE,
    );
    const link = body.querySelector('div > p > a')!;
    expect(link.getAttribute('href')).toBe('/docs/docs/other.md');
    expect(actionOf(link, LIVE.link)).toMatchObject({
      kind: 'link',
      target: { kind: 'document', path: 'docs/other.md' },
    });
    expect(body.querySelector('img')!.getAttribute('src')).toBe(
      'project-asset://localhost/p1%2Fdocs%2Flogo.png',
    );
    expect(actionOf(body.querySelector('.md-image-frame')!, LIVE.link)?.kind).toBe('zoom');
    // Source files are linked in the page, once the host has resolved them.
    expect(body.querySelector('code')!.className).toBe('md-inline-code');
  });

  it('leave out the newlines between block tags in the live view only', () => {
    const source =
      '# T\n\n- a\n  - b\n\nline one\nline two\n\n```\nx\n\ny\n```\n\n| a |\n|---|\n| 1 |\n';
    const blanks = (body: Element) => {
      const found: string[] = [];
      const walker = body.ownerDocument.createTreeWalker(body, NodeFilter.SHOW_TEXT);
      for (let n = walker.nextNode(); n; n = walker.nextNode()) {
        if (!/\S/.test(n.textContent!)) found.push(n.parentElement!.localName);
      }
      return found;
    };
    const live = renderDocument(source, LIVE).body;
    expect(blanks(live)).toEqual([]);
    // The text keeps its own line breaks.
    expect(live.querySelector('p')!.textContent).toBe('line one\nline two');
    expect(live.querySelector('pre')!.textContent).toBe('x\n\ny\n');
    expect(blanks(renderDocument(source, STATIC).body).length).toBeGreaterThan(5);
  });

  it("write task checkboxes as the parser's own elements, not raw HTML", () => {
    const { body } = renderDocument(
      '- [ ] a\n- [x] b\n- <input type="checkbox" onclick="x"> c',
      LIVE,
    );
    const boxes = Array.from(body.querySelectorAll('input'), (box) => [
      box.hasAttribute('data-md'),
      box.hasAttribute('checked'),
      box.hasAttribute('onclick'),
    ]);
    expect(boxes).toEqual([
      [true, false, false],
      [true, true, false],
      [false, false, false],
    ]);
  });

  it('take no behaviour from attributes a document writes itself', () => {
    const { body } = renderDocument(
      [
        '<a href="https://example.com" data-md-href="../secret.md">web</a>',
        '<span data-md-zoom=""><b>not an image</b></span>',
        '<code class="language-x" data-code-path="/etc/passwd">x</code>',
        '<button class="md-copy-code" data-md-copy="">Copy</button>',
        '<h5 data-heading-id="x" data-doc-heading="true" data-source-line="1">five</h5>',
      ].join(' '),
      LIVE,
    );
    for (const name of [
      'data-md-href',
      'data-md-zoom',
      'data-code-path',
      'data-md-copy',
      'data-heading-id',
      'data-doc-heading',
      'data-source-line',
    ]) {
      expect(body.querySelector(`[${name}]`), name).toBeNull();
    }
    expect(actionOf(body.querySelector('a')!, LIVE.link)).toBeUndefined();
    expect(actionOf(body.querySelector('span')!, LIVE.link)).toBeUndefined();
    expect(isCopyCodeButton(body.querySelector('button')!)).toBe(false);
  });
});
