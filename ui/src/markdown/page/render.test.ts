// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { highlightCodeBlocks } from '../blocks/highlight';
import { renderMarkdownHtml, renderMarkdownTree } from './render';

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
