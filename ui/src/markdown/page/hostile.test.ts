// @vitest-environment jsdom
// Documents written to attack the viewer: none of them may leave anything in
// the rendered HTML that could run script, load another document or reach
// a URL scheme outside the allowed ones.
import { describe, expect, it } from 'vitest';
import corpus from '../hostile-corpus.json';
import { renderMarkdownHtml } from './render';

const FORBIDDEN_ELEMENTS = [
  'script', 'style', 'iframe', 'frame', 'frameset', 'object', 'embed', 'base', 'meta', 'link',
  'form', 'noscript', 'portal', 'isindex', 'applet',
]; // prettier-ignore
const URL_ATTRIBUTES = [
  'href', 'src', 'action', 'formaction', 'data', 'poster', 'background', 'cite', 'xlink:href',
  'ping', 'icon', 'manifest', 'itemid', 'codebase', 'dynsrc', 'lowsrc', 'longdesc', 'srcset',
]; // prettier-ignore
// Judged independently of the URL filter: what an engine would treat as a
// scheme once blanks and control characters are gone.
const DANGEROUS_SCHEME = /^(?:javascript|vbscript|data|file|blob|filesystem|about|ftp|jar):/i;

function squeeze(text: string): string {
  return Array.from(text)
    .filter((ch) => ch.charCodeAt(0) > 0x20)
    .join('');
}

function cssText(style: string): string {
  return style
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\\([0-9a-fA-F]{1,6})\s?/g, (_, hex) =>
      String.fromCodePoint(parseInt(hex, 16) || 0xfffd),
    )
    .replace(/\\(.)/g, '$1');
}

/** What is dangerous in an HTML text once an engine has parsed it; [] when nothing is. */
export function findDanger(html: string): string[] {
  const template = document.createElement('template');
  template.innerHTML = html;
  const found: string[] = [];
  const elements: Element[] = [];
  // Template content is inert, yet it is checked as well: a consumer may clone it.
  const collect = (root: ParentNode) => {
    for (const element of root.querySelectorAll('*')) {
      elements.push(element);
      if (element instanceof HTMLTemplateElement) collect(element.content);
    }
  };
  collect(template.content);
  for (const element of elements) {
    const tag = element.localName.toLowerCase();
    if (FORBIDDEN_ELEMENTS.includes(tag)) found.push(`<${tag}>`);
    for (const { name, value } of Array.from(element.attributes)) {
      const lower = name.toLowerCase();
      if (lower.startsWith('on')) found.push(`${tag}[${name}]`);
      if (lower === 'srcdoc') found.push(`${tag}[srcdoc]`);
      if (URL_ATTRIBUTES.includes(lower)) {
        const urls =
          lower === 'srcset' ? value.split(',').map((c) => c.trim().split(/\s+/)[0]) : [value];
        if (urls.some((url) => DANGEROUS_SCHEME.test(squeeze(url))))
          found.push(`${tag}[${name}=${value}]`);
      }
      if (lower === 'style') {
        const css = squeeze(cssText(value)).toLowerCase();
        if (
          /url\(['"]?(?:javascript|vbscript|data|file):/.test(css) ||
          /['"](?:javascript|vbscript|data):/.test(css)
        ) {
          found.push(`${tag}[style=${value}]`);
        }
        if (
          css.includes('expression(') ||
          css.includes('-moz-binding') ||
          css.includes('behavior:')
        ) {
          found.push(`${tag}[style=${value}]`);
        }
      }
    }
  }
  return found;
}

describe('the hostile-document detector', () => {
  it.each([
    ['<img src=x onerror=alert(1)>', 'img[onerror]'],
    ['<a href="java\tscript:alert(1)">x</a>', 'a[href=java\tscript:alert(1)]'],
    ['<svg><a xlink:href="javascript:alert(1)"></a></svg>', 'a[xlink:href=javascript:alert(1)]'],
    [
      '<div style="background:u\\72l(javascript:alert(1))"></div>',
      'div[style=background:u\\72l(javascript:alert(1))]',
    ],
    ['<iframe srcdoc="x"></iframe>', '<iframe>'],
  ])('flags the unsanitised %j', (html, finding) => {
    expect(findDanger(html)).toContain(finding);
  });
});

describe('hostile documents', () => {
  it('hold more than a hundred vectors', () => {
    expect(corpus.length).toBeGreaterThanOrEqual(100);
  });

  it.each(corpus.map((v) => [v.name, v.source]))('%s', (_, source) => {
    const html = renderMarkdownHtml(source);
    expect(findDanger(html)).toEqual([]);
    // Parsed and written out once more, the HTML must not mutate into danger.
    const template = document.createElement('template');
    template.innerHTML = html;
    expect(findDanger(template.innerHTML)).toEqual([]);
  });
});
