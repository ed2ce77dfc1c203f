// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { highlightCodeBlocks } from './highlight';
import { markdownToSegments, segmentPieces } from './markdownToHtml';
import corpus from './hostile-corpus.json';
import {
  PiecewiseRendering,
  renderDocument,
  renderMarkdownHtml,
  renderMarkdownTree,
  renderSegmentsSteps,
  type RenderedSegment,
} from './pipeline';
import { runSteps } from './steps';
import { LIVE_OPTIONS } from './testOptions';

/** The rendered HTML, parsed again: what a consumer of the string would get. */
function render(source: string): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = renderMarkdownHtml(source);
  return template.content;
}

const outer = (source: string, selector: string) =>
  Array.from(render(source).querySelectorAll(selector), (e) => e.outerHTML);

describe('renderMarkdownHtml: Markdown features', () => {
  it.each<[string, string, string, string[]]>([
    [
      'ATX heading with its source line',
      '\n\n## Title',
      'h2',
      ['<h2 data-source-line="3">Title</h2>'],
    ],
    ['setext heading', 'Title\n===', 'h1', ['<h1 data-source-line="1">Title</h1>']],
    [
      'table',
      '| a | b |\n|:-|-:|\n| 1 | 2 |',
      'td',
      ['<td style="text-align:left">1</td>', '<td style="text-align:right">2</td>'],
    ],
    [
      'task list',
      '- [ ] open\n- [x] done',
      'input',
      [
        '<input class="task-list-item-checkbox" disabled="" type="checkbox">',
        '<input class="task-list-item-checkbox" checked="" disabled="" type="checkbox">',
      ],
    ],
    ['strikethrough, one or two tildes', '~a~ ~~b~~ ~~~c~~~ ~d~~', 's', ['<s>a</s>', '<s>b</s>']],
    [
      'autolink literals',
      'www.example.com https://x.org/a?b a@b.co example.com setup.py',
      'a',
      [
        '<a href="http://www.example.com">www.example.com</a>',
        '<a href="https://x.org/a?b">https://x.org/a?b</a>',
        '<a href="mailto:a@b.co">a@b.co</a>',
      ],
    ],
    [
      'footnote reference',
      'Text[^n]\n\n[^n]: The note.',
      'sup a',
      ['<a href="#fn1" id="fnref1">[1]</a>'],
    ],
    [
      'raw HTML kept',
      '<details><summary>More</summary>\n\nHidden *text*\n\n</details>',
      'summary',
      ['<summary>More</summary>'],
    ],
    ['spaced link target', '[notes](my notes.md)', 'a', ['<a href="my%20notes.md">notes</a>']],
    ['parenthesised target left to the parser', '[x](a (b).md)', 'a', []],
    ['line-break shortcode', 'a{{br}}b', 'br', ['<br>']],
    ['textarea shortcode', '{{ textarea rows=3 }}', 'textarea', ['<textarea rows="3"></textarea>']],
    [
      'input shortcode with attributes',
      '{{input type="text" placeholder="Name" onfocus="x()"}}',
      'input',
      ['<input type="text" placeholder="Name">'],
    ],
    [
      'checkbox glyphs keep their style',
      '☐ one ☑ two',
      'input',
      [
        '<input type="checkbox" style="margin:0 4px 0 0;vertical-align:middle;accent-color:var(--accent)">',
        '<input type="checkbox" checked="" style="margin:0 4px 0 0;vertical-align:middle;accent-color:var(--accent)">',
      ],
    ],
    ['nothing rewritten in code', '`{{br}} ☐`', 'code', ['<code>{{br}} ☐</code>']],
  ])('%s', (_, source, selector, expected) => {
    expect(outer(source, selector)).toEqual(expected);
  });

  it('highlights fenced code with a known language, and only that', () => {
    const highlighted = (source: string) => {
      const body = renderMarkdownTree(source);
      highlightCodeBlocks(body);
      return Array.from(body.querySelectorAll('pre > code'), (e) => e.outerHTML);
    };
    const html = (source: string) => highlighted(source)[0];
    expect(html('```js\nconst a = 1;\n```')).toBe(
      '<code class="hljs language-js"><span class="hljs-keyword">const</span> a = <span class="hljs-number">1</span>;\n</code>',
    );
    expect(html('```python\ndef f(): pass\n```')).toContain(
      '<span class="hljs-title function_">f</span>',
    );
    expect(html('```arduino\nvoid setup() {}\n```')).toContain('hljs-');
    expect(html('```nosuchlang\nconst a = 1;\n```')).toBe(
      '<code class="language-nosuchlang">const a = 1;\n</code>',
    );
    expect(html('```\nconst a = 1;\n```')).toBe('<code>const a = 1;\n</code>');
    expect(highlighted('<pre><code class="lang-js nohighlight">let x</code></pre>')).toEqual([
      '<code class="lang-js nohighlight">let x</code>',
    ]);
    expect(html('<pre><code class="lang-js">let x</code></pre>')).toContain('hljs-keyword');
  });

  it('escapes what a highlighted block holds', () => {
    const body = renderMarkdownTree('```html\n<script>alert(1)</script>\n```');
    highlightCodeBlocks(body);
    const code = body.querySelector('code')!;
    expect(code.textContent).toBe('<script>alert(1)</script>\n');
    expect(code.querySelector('script')).toBeNull();
  });
});

describe('renderMarkdownHtml: sanitising and the URL filter', () => {
  it.each([
    ['script', '<script>alert(1)</script>ok', 'script'],
    ['iframe', '<iframe src="https://example.com"></iframe>', 'iframe'],
    ['style', '<style>body{display:none}</style>', 'style'],
    ['form', '<form action="https://example.com"><button>Go</button></form>', 'form'],
    ['object', '<object data="x.swf"></object>', 'object'],
    ['embed', '<embed src="x.swf">', 'embed'],
    ['base', '<base href="https://evil.example/">', 'base'],
    ['meta', '<meta http-equiv="refresh" content="0;url=https://evil.example">', 'meta'],
    ['link', '<link rel="stylesheet" href="https://evil.example/x.css">', 'link'],
    ['frame', '<frameset><frame src="x.html"></frameset>', 'frame'],
  ])('removes %s elements', (_, source, selector) => {
    expect(render(source).querySelector(selector)).toBeNull();
  });

  it('removes event handlers and srcdoc but keeps the element', () => {
    expect(outer('<img src="a.png" onerror="alert(1)" alt="A">', 'img')).toEqual([
      '<img src="a.png" alt="A">',
    ]);
    expect(
      outer('<details open ontoggle="alert(1)"><summary>s</summary></details>', 'details'),
    ).toEqual(['<details open=""><summary>s</summary></details>']);
    expect(
      render('<div srcdoc="<script>alert(1)</script>">x</div>').querySelector('[srcdoc]'),
    ).toBeNull();
  });

  it('removes URLs with a scheme outside the allowed ones, and empty link targets', () => {
    const source = [
      '[ftp](ftp://example.com/f)',
      '![data](data:image/png;base64,AAAA)',
      '<a href="tel:123">tel</a>',
      '<a href="irc://irc.example.net">irc</a>',
      '<video poster="ftp://x/p.png" src="clip.mp4"></video>',
      '<img srcset="a.png 1x, ftp://x/b.png 2x">',
      '<map><area href=""></map><svg><a href=" "></a></svg>',
    ].join('\n\n');
    const doc = render(source);
    expect(Array.from(doc.querySelectorAll('a'), (a) => a.getAttribute('href'))).toEqual([
      null,
      null,
      'irc://irc.example.net',
      null,
    ]);
    expect(doc.querySelector('p img')!.hasAttribute('src')).toBe(false);
    expect(doc.querySelector('video')!.hasAttribute('poster')).toBe(false);
    expect(doc.querySelector('video')!.getAttribute('src')).toBe('clip.mp4');
    expect(doc.querySelector('img:not([alt])')!.hasAttribute('srcset')).toBe(false);
    expect(doc.querySelector('area')!.hasAttribute('href')).toBe(false);
  });

  it('drops style declarations that load a refused URL', () => {
    expect(
      outer('<span style="color:red;background:url(data:image/png,AA)">x</span>', 'span'),
    ).toEqual(['<span style="color:red">x</span>']);
  });

  it('sanitises raw HTML wherever the parser puts it, and only trusts its own elements', () => {
    // A guessed mark is no mark; Markdown inside raw HTML is sanitised with
    // it; an unclosed raw SVG swallows the Markdown that follows.
    const source = [
      '<img data-md="0" src="a.png" onerror="alert(1)"> and `code`',
      '<div onclick="alert(1)">\n\n[in](javascript:alert(1)) *b* <b onmouseover="x">c</b>\n\n</div>',
      '<svg><a href="javascript:alert(1)">s</a>',
      '[after](https://example.com) <i style="background:url(javascript:x)">i</i>',
    ].join('\n\n');
    const html = renderMarkdownHtml(source);
    expect(html).not.toMatch(/onerror|onclick|onmouseover|="javascript:|url\(javascript|data-md/);
    const doc = render(source);
    expect(doc.querySelector('div > p > em')!.textContent).toBe('b');
    expect(doc.querySelector('code')!.textContent).toBe('code');
  });

  it('answers "" for an empty document', () => {
    expect(renderMarkdownHtml('')).toBe('');
  });
});

describe('renderSegmentsSteps', () => {
  const OPTIONS = LIVE_OPTIONS;
  const MARK = 'view-mark';
  const markup = (nodes: readonly Node[]) => {
    const copy = document.createElement('div');
    for (const node of nodes) copy.append(node.cloneNode(true));
    return copy.innerHTML;
  };
  /** Renders `source` for a view that shows `shown`. */
  const next = (source: string, shown: RenderedSegment[] = []) =>
    runSteps(
      // Units of one segment each, for documents this small.
      renderSegmentsSteps(markdownToSegments(source, MARK, OPTIONS), shown, MARK, OPTIONS, 0),
    );

  const before = [
    '# Title',
    'First paragraph.',
    '<div align="center">\n\n**inside** the div\n\n</div>',
    '```ts\nlet a = 1;\n```',
    'Last paragraph.',
  ];
  it.each([
    ['a paragraph', 1, 'First paragraph, changed.'],
    [
      'Markdown inside raw HTML',
      2,
      '<div align="center">\n\n**inside** the div, changed\n\n</div>',
    ],
    ['a code block', 3, '```ts\nlet b = 2;\n```'],
  ])('parses again only the segments a change to %s touched', (_name, changedAt, text) => {
    const first = next(before.join('\n\n'));
    const after = before.map((block, i) => (i === changedAt ? text : block)).join('\n\n');
    const second = next(after, first.segments);
    // The same document as a rendering from scratch...
    expect(markup(second.nodes)).toBe(markup(next(after).nodes));
    // ...with the nodes of the other blocks kept.
    const kept = second.nodes.filter((node) => first.nodes.includes(node));
    expect(kept.length).toBe(second.nodes.length - first.segments[changedAt].nodes.length);
    expect(second.code).toHaveLength(1);
  });

  it('parses changed segments in units of the given size, and keeps the units before them', () => {
    const paragraphs = Array.from({ length: 8 }, (_, i) => `Paragraph ${i}.`);
    const segments = (list: string[]) => markdownToSegments(list.join('\n\n'), MARK, OPTIONS);
    const render = (list: string[], shown: RenderedSegment[] = []) =>
      runSteps(renderSegmentsSteps(segments(list), shown, MARK, OPTIONS, 60));
    const first = render(paragraphs);
    // About 40 characters a paragraph: units of two.
    expect(first.segments.map((s) => s.nodes.length)).toEqual([2, 2, 2, 2]);
    const second = render(
      paragraphs.map((p, i) => (i === 5 ? 'Changed.' : p)),
      first.segments,
    );
    expect(second.segments.map((s, i) => s === first.segments[i])).toEqual([
      true,
      true,
      false,
      true,
    ]);
    expect(second.nodes.map((n) => n.textContent)[5]).toBe('Changed.');
  });

  it.each([
    ['raw headings', '<h2>Raw</h2>'],
    ["raw headings with the renderer's attribute", '<h2 data-heading-id="x">Raw</h2>'],
    ['self-closed raw headings (the HTML5 parser opens them)', '<h2/>Raw</h2>'],
  ])('renders a document with %s again as a whole', (_name, heading) => {
    const source = `${heading}\n\ntext\n\n${heading}`;
    const first = next(source);
    const second = next(`${source}\n\nmore`, first.segments);
    expect(second.nodes.some((node) => first.nodes.includes(node))).toBe(false);
    expect(Array.from(second.nodes, (n) => (n as Element).id).filter(Boolean)).toEqual([
      'raw',
      'raw-2',
    ]);
  });

  it('gives hostile documents, rewritten, what a whole rendering gives', () => {
    const unmarked = (html: string) => html.replace(/ data-md="[^"]*"/g, '');
    for (const { name, source } of corpus as { name: string; source: string }[]) {
      const doc = (text: string) => `# Before\n\n${text}\n\n${source}\n\n## After\n\nMore.`;
      const first = next(doc('Text.'));
      const second = next(doc('Text, changed.'), first.segments);
      const whole = renderDocument(doc('Text, changed.'), OPTIONS).body.innerHTML;
      expect(unmarked(markup(second.nodes)), name).toBe(unmarked(whole));
    }
  });

  it('keeps segments together when raw HTML holds a cut between them', () => {
    // Segments the parser would not cut, here: the raw <div> is open across them.
    const segments = ['<div class="x">', `<p data-md="${MARK}">in</p>`, '</div>'];
    const doc = runSteps(renderSegmentsSteps(segments, [], MARK, OPTIONS, 0));
    expect(doc.segments).toHaveLength(1);
    expect(doc.segments[0].html).toBe(segments.join(''));
    expect(markup(doc.nodes)).toBe(`<div class="x"><p data-md="${MARK}">in</p></div>`);
  });
});

describe('PiecewiseRendering', () => {
  const MARK = 'piece-mark';
  const markup = (nodes: readonly Node[]) => {
    const copy = document.createElement('div');
    for (const node of nodes) copy.append(node.cloneNode(true));
    return copy.innerHTML.replace(/ data-md="[^"]*"/g, '');
  };
  const sections = (n: number, extra: (i: number) => string) =>
    Array.from(
      { length: n },
      (_, i) =>
        `## Part\n\nText ${i} with [a link](b.md) and \`code\`.\n\n${extra(i)}\n\n` +
        '```ts\nlet x = 1;\n```',
    ).join('\n\n');

  it.each([
    ['Markdown only', sections(12, () => '- item')],
    [
      'raw HTML, open across pieces',
      sections(12, (i) => ['plain', '<div class="x">', '</div>'][i % 3]),
    ],
    ['raw headings in later pieces', sections(12, (i) => (i > 4 ? '<h2>Raw</h2>' : 'plain'))],
    ['self-closed raw headings', sections(12, (i) => (i > 4 ? '<h3/>Raw</h3>' : 'plain'))],
  ])('renders a document with %s, piece by piece, as a whole rendering does', (_name, source) => {
    const rendering = new PiecewiseRendering(MARK, LIVE_OPTIONS);
    const pieces = [...segmentPieces(source, MARK, LIVE_OPTIONS, 200)];
    expect(pieces.length).toBeGreaterThan(3);
    for (const piece of pieces) rendering.add(piece);
    const doc = runSteps(rendering.finishSteps());
    expect(markup(doc.nodes)).toBe(markup(renderDocument(source, LIVE_OPTIONS).nodes));
    expect(doc.segments.flatMap((s) => s.nodes)).toEqual(doc.nodes);
    expect(doc.code).toHaveLength(12);
  });
});
