// @vitest-environment jsdom
import { createHash } from 'node:crypto';
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';
import { StaticFlowBlock } from '../diagrams/blocks';
import {
  buildExportDocument,
  composeExportDocument,
  exportMapMarkup,
  formatExportTime,
} from './document';
import { flowDiagramSvg } from './flowSvg';
import { mergeExportTheme } from './theme';

const BASE = {
  activeProjectId: 'p1',
  filePath: 'docs/guide.md',
  projectRoot: '/work/repo',
  title: 'Guide',
  exportedAt: new Date(2025, 0, 5, 15, 4, 5).toISOString(),
  exportTheme: mergeExportTheme({ colorScheme: 'dark' }),
};

const parse = (html: string) => new DOMParser().parseFromString(html, 'text/html');
const sha256 = (text: string) => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

describe('the exported document', () => {
  it.each([
    {
      name: 'download',
      input: { mode: 'download' as const },
      kicker: 'Standalone HTML export',
      saveCard: true,
      printButtons: false,
      scripts: 1,
    },
    {
      name: 'print in a browser tab',
      input: { mode: 'print' as const },
      kicker: 'Print-ready export',
      saveCard: false,
      printButtons: true,
      scripts: 2,
    },
    {
      name: 'print by the host',
      input: { mode: 'print' as const, nativePrint: true },
      kicker: 'Print-ready export',
      saveCard: false,
      printButtons: false,
      scripts: 1,
    },
  ])(
    '$name: its parts in their order',
    async ({ input, kicker, saveCard, printButtons, scripts }) => {
      const html = await composeExportDocument(
        { ...BASE, ...input, content: '# One\n## Two\ntext' },
        '<p>body</p>',
      );
      expect(html.startsWith('<!doctype html>\n<html lang="en">')).toBe(true);
      const doc = parse(html);
      const head = [...doc.head.children].map((e) => e.getAttribute('name') ?? e.localName);
      expect(head.slice(0, 8)).toEqual([
        'meta',
        'meta',
        'viewport',
        'title',
        'generator',
        'x-export-source-path',
        'x-exported-at',
        'style',
      ]);
      expect(doc.querySelector('meta[name=generator]')!.getAttribute('content')).toBe(
        'SCRIVLET markdown export',
      );
      expect(doc.querySelectorAll('script')).toHaveLength(scripts);
      const root = doc.querySelector('main.export-shell[data-export-document-root="true"]')!;
      expect(root.querySelector('.export-kicker')!.textContent).toBe(kicker);
      expect(root.querySelector('.export-meta')!.textContent).toBe(
        'Exported: 1/5/2025, 3:04:05 PM',
      );
      expect(!!root.querySelector('[data-export-save-state="true"]')).toBe(saveCard);
      expect(!!root.querySelector('[data-export-print="true"]')).toBe(printButtons);
      expect(!!root.querySelector('.export-print-note')).toBe(printButtons);
      expect(root.querySelector('article.export-paper > .markdown-body')!.innerHTML).toBe(
        '<p>body</p>',
      );
      expect(root.querySelector('.export-map-count')!.textContent).toBe('2 headings');
      const overlay = doc.querySelector('main + .md-lightbox-overlay')!;
      expect(overlay.hasAttribute('hidden')).toBe(true);
      for (const part of ['content', 'zoom-wrap', 'close', 'zoom-in', 'zoom-out', 'zoom-level'])
        expect(overlay.querySelector(`[data-lightbox-${part}="true"]`), part).not.toBeNull();
    },
  );

  it('writes the theme it was given, dark or light', async () => {
    for (const scheme of ['dark', 'light'] as const) {
      const theme = mergeExportTheme({
        colorScheme: scheme,
        variables: { '--bg-base': '#abcdef' },
      });
      const html = await composeExportDocument({ ...BASE, exportTheme: theme, content: 'x' }, '');
      const style = parse(html).querySelector('style')!.textContent!;
      expect(style).toContain('--bg-base: #abcdef;');
      expect(style).toContain(`color-scheme: ${scheme};`);
    }
  });

  it('a document without headings says so', async () => {
    const doc = parse(await composeExportDocument({ ...BASE, content: 'no headings' }, ''));
    expect(doc.querySelector('.export-map-count')!.textContent).toBe('0 headings');
    expect(doc.querySelector('.export-map-empty')!.textContent).toBe(
      'No headings found in this document.',
    );
  });

  it('keeps every text of the document text, in the title, the meta data and the script', async () => {
    const hostile = `</title><script>alert(1)</script>"'&<`;
    const content = `# ${hostile}\n</script><script>alert(2)</script>\n<!-- \u2028 -->`;
    const html = await composeExportDocument(
      { ...BASE, title: hostile, filePath: hostile, content },
      '',
    );
    const doc = parse(html);
    expect(doc.title).toBe(hostile);
    expect(doc.querySelector('.export-title')!.textContent).toBe(hostile);
    expect(doc.querySelector('meta[name="x-export-source-path"]')!.getAttribute('content')).toBe(
      hostile,
    );
    expect(doc.querySelectorAll('script')).toHaveLength(1);
    // The outline shows a heading's text without its markup, as the app's map does.
    expect(doc.querySelector('.export-map-link')!.children).toHaveLength(0);
    expect(html).toContain('&#39;');
  });

  it('runs only its own script and styles, by their hashes', async () => {
    const body = '<div class="md-diagram"><svg><style>.a{fill:red}</style></svg></div>';
    const doc = parse(await composeExportDocument({ ...BASE, mode: 'print', content: 'x' }, body));
    const policy = doc
      .querySelector('meta[http-equiv="Content-Security-Policy"]')!
      .getAttribute('content')!;
    const directives = Object.fromEntries(
      policy.split(';').map((d) => {
        const [name, ...values] = d.trim().split(/\s+/);
        return [name, values];
      }),
    );
    expect(directives['default-src']).toEqual(["'none'"]);
    expect(directives['img-src']).toEqual(['data:']);
    expect(directives['script-src']).toEqual(
      [...doc.querySelectorAll('script')].map((s) => sha256(s.textContent!)),
    );
    expect(directives['style-src']).toEqual(
      [...doc.querySelectorAll('style')].map((s) => sha256(s.textContent!)),
    );
    expect(directives['style-src']).toHaveLength(2);
    expect(policy).not.toMatch(/https?:|\*|'unsafe-eval'|'unsafe-inline' 'sha/);
  });
});

describe('exportMapMarkup', () => {
  it('nests children under their heading', () => {
    const html = exportMapMarkup([
      {
        id: 'a',
        text: 'A',
        level: 1,
        line: 1,
        children: [{ id: 'b', text: 'B & C', level: 2, line: 2, children: [] }],
      },
    ]);
    expect(html).toBe(
      '<div class="export-map-node" data-heading-level="1">' +
        '<button type="button" class="export-map-link" data-heading-link="a">A</button>' +
        '<div class="export-map-children"><div class="export-map-node" data-heading-level="2">' +
        '<button type="button" class="export-map-link" data-heading-link="b">B &amp; C</button>' +
        '</div></div></div>',
    );
  });

  it('formats times it can read and keeps others', () => {
    expect(formatExportTime('yesterday')).toBe('yesterday');
  });
});

// ---- the file's own script, run in a page of its own ----

interface Page {
  window: JSDOM['window'];
  doc: Document;
  $(selector: string): HTMLElement;
  downloads: { name: string; text: Promise<string> }[];
}

async function open(html: string): Promise<Page> {
  const downloads: Page['downloads'] = [];
  const dom = new JSDOM(html, {
    runScripts: 'dangerously',
    url: 'https://export.test/guide.html',
    beforeParse(window) {
      window.HTMLElement.prototype.scrollIntoView = () => {};
      const blobs = new Map<string, Blob>();
      window.URL.createObjectURL = (blob: Blob) => {
        const url = `blob:${blobs.size}`;
        blobs.set(url, blob);
        return url;
      };
      window.URL.revokeObjectURL = () => {};
      window.HTMLAnchorElement.prototype.click = function (this: HTMLAnchorElement) {
        downloads.push({ name: this.download, text: blobs.get(this.href)!.text() });
      };
    },
  });
  const doc = dom.window.document;
  // The file's script starts once the document has been parsed, which jsdom
  // reports after the constructor returns.
  if (doc.readyState !== 'complete')
    await new Promise((resolve) => dom.window.addEventListener('load', resolve));
  return {
    window: dom.window,
    doc,
    $: (selector) => {
      const found = doc.querySelector<HTMLElement>(selector);
      if (!found) throw new Error(`no ${selector}`);
      return found;
    },
    downloads,
  };
}

function type(page: Page, text: string) {
  const input = page.$('[data-export-search-input]') as HTMLInputElement;
  input.value = text;
  input.dispatchEvent(new page.window.Event('input'));
}

const FLOW = 'Start --> Build --> Ship';

const DOCUMENT = [
  '# Release Notes',
  '',
  'Alpha and ALPHA, then alphabet.',
  '',
  '## Fields',
  '',
  '<input type="checkbox" id="tick"> <input type="text" id="field"> <textarea id="area"></textarea>',
  '',
  '```flow',
  FLOW,
  '```',
  '',
  '![Logo](https://example.org/logo.png)',
].join('\n');

async function exported(content = DOCUMENT, title = 'Release Notes') {
  return await open(await buildExportDocument({ ...BASE, title, content, mode: 'download' }));
}

describe('the exported page', () => {
  it('finds a word in the source lines and marks it in the text', async () => {
    const page = await exported();
    type(page, ' alpha ');
    const marks = page.doc.querySelectorAll('mark[data-export-search-match="true"]');
    // "Alpha", "ALPHA" and the start of "alphabet", once per occurrence.
    expect([...marks].map((m) => m.textContent)).toEqual(['Alpha', 'ALPHA', 'alpha']);
    expect(marks[0].classList.contains('is-active')).toBe(true);
    expect(page.$('[data-export-search-status]').textContent).toBe('1 of 3 matches');
    const results = [...page.$('[data-export-search-results]').children].map((r) => r.textContent);
    expect(results).toEqual(Array(3).fill('Line 3Alpha and ALPHA, then alphabet.'));
    expect((page.$('[data-export-search-prev]') as HTMLButtonElement).disabled).toBe(false);

    page.$('[data-export-search-prev]').click();
    expect(page.$('[data-export-search-status]').textContent).toBe('3 of 3 matches');
    expect(marks[2].classList.contains('is-active')).toBe(true);
    page.$('[data-export-search-next]').click();
    expect(page.$('[data-export-search-status]').textContent).toBe('1 of 3 matches');

    type(page, 'zebra');
    expect(page.doc.querySelectorAll('mark')).toHaveLength(0);
    expect(page.$('[data-export-search-status]').textContent).toBe('No matches in this document.');
    expect(page.$('[data-export-search-results]').textContent).toBe(
      'Try a different word or phrase.',
    );
    expect((page.$('[data-export-search-next]') as HTMLButtonElement).disabled).toBe(true);

    type(page, 'alpha');
    page.$('[data-export-search-clear]').click();
    expect(page.doc.querySelectorAll('mark')).toHaveLength(0);
    expect(page.$('[data-export-search-status]').textContent).toBe(
      'Type to highlight matches in this file.',
    );
    expect(page.$('[data-export-search-results]').hidden).toBe(true);
    // The marks went without leaving the text in pieces.
    expect(page.$('.markdown-body p').childNodes).toHaveLength(1);
  });

  it('jumps to a heading from the map and marks its link', async () => {
    const page = await exported();
    const link = page.$('[data-heading-link="fields"]');
    link.click();
    expect(link.classList.contains('is-active')).toBe(true);
    expect(page.$('[data-heading-link="release-notes"]').classList.contains('is-active')).toBe(
      false,
    );
    expect(page.window.location.hash).toBe('#fields');
  });

  it('saves a copy holding the state of the fields, named after the title', async () => {
    const page = await exported();
    (page.$('#tick') as HTMLInputElement).checked = true;
    (page.$('#field') as HTMLInputElement).value = 'filled "in"';
    (page.$('#area') as HTMLTextAreaElement).value = '</textarea><b>x</b>';
    type(page, 'alpha');
    page.$('[data-export-save-state]').click();
    expect(page.$('[data-export-save-status]').textContent).toBe('Saved!');
    expect(page.downloads.map((d) => d.name)).toEqual(['release-notes-saved.html']);
    const saved = await page.downloads[0].text;
    expect(saved.startsWith('<!doctype html>\n<html')).toBe(true);
    const copy = await open(saved);
    expect((copy.$('#tick') as HTMLInputElement).checked).toBe(true);
    expect((copy.$('#field') as HTMLInputElement).value).toBe('filled "in"');
    expect((copy.$('#area') as HTMLTextAreaElement).value).toBe('</textarea><b>x</b>');
    expect(copy.doc.querySelectorAll('mark, .markdown-body b')).toHaveLength(0);
    // The copy works as the file did: its script is the same.
    type(copy, 'alpha');
    expect(copy.doc.querySelectorAll('mark')).toHaveLength(3);
  });

  it('plays a flow step by step', async () => {
    const page = await exported();
    const counter = page.$('[data-flow-static-counter]');
    const next = page.$('[data-flow-static-next]') as HTMLButtonElement;
    const prev = page.$('[data-flow-static-prev]') as HTMLButtonElement;
    const play = page.$('[data-flow-static-play]') as HTMLButtonElement;
    const active = () =>
      [...page.doc.querySelectorAll('.flow-svg-node--active')].map((n) =>
        n.getAttribute('data-flow-node'),
      );
    expect(counter.textContent).toBe('Step — / 3');
    expect(prev.disabled).toBe(true);
    next.click();
    expect(counter.textContent).toBe('Step 1 / 3');
    expect(active()).toEqual(['Start']);
    next.click();
    next.click();
    expect(counter.textContent).toBe('Step 3 / 3');
    expect(next.disabled).toBe(true);
    expect(page.doc.querySelectorAll('.flow-svg-node--done')).toHaveLength(2);
    expect(page.doc.querySelectorAll('.flow-svg-edge--live')).toHaveLength(1);
    next.click();
    expect(counter.textContent).toBe('Step 3 / 3');
    // Play from the last step starts over; pressed again it pauses.
    play.click();
    expect(counter.textContent).toBe('Step — / 3');
    expect(play.getAttribute('aria-label')).toBe('Pause');
    play.click();
    expect(play.getAttribute('aria-label')).toBe('Play');
    next.click();
    prev.click();
    expect(counter.textContent).toBe('Step — / 3');
  });

  it('removes the play bar of a flow with nothing to play', async () => {
    const body = StaticFlowBlock(FLOW, { svg: '<svg data-flow-play-order="[]"></svg>' });
    const page = await open(await composeExportDocument({ ...BASE, content: FLOW }, body));
    expect(page.doc.querySelector('[data-flow-static-playbar]')).toBeNull();
    const good = StaticFlowBlock(FLOW, flowDiagramSvg(FLOW));
    const other = await open(await composeExportDocument({ ...BASE, content: FLOW }, good));
    expect(other.doc.querySelector('[data-flow-static-playbar]')).not.toBeNull();
  });

  it('opens images and flows in the zoom view, zooms within its limits and closes', async () => {
    const page = await exported();
    const overlay = page.$('[data-lightbox-overlay]');
    const wrap = page.$('[data-lightbox-zoom-wrap]');
    const level = page.$('[data-lightbox-zoom-level]');
    const zoomIn = page.$('[data-lightbox-zoom-in]') as HTMLButtonElement;
    const zoomOut = page.$('[data-lightbox-zoom-out]') as HTMLButtonElement;
    (page.$('.markdown-body img').closest('.md-zoomable') as HTMLElement).click();
    expect(overlay.hidden).toBe(false);
    const img = wrap.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('https://example.org/logo.png');
    expect(img.draggable).toBe(false);
    for (let i = 0; i < 20; i++) zoomIn.click();
    expect(level.textContent).toBe('400%');
    expect(zoomIn.disabled).toBe(true);
    for (let i = 0; i < 20; i++) zoomOut.click();
    expect(level.textContent).toBe('50%');
    expect(zoomOut.disabled).toBe(true);
    page.doc.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: '+' }));
    expect(level.textContent).toBe('75%');
    page.doc.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape' }));
    expect(overlay.hidden).toBe(true);
    expect(wrap.childNodes).toHaveLength(0);

    (page.$('.md-flow-static-frame') as HTMLElement).click();
    expect(level.textContent).toBe('100%');
    expect(wrap.querySelector('.md-zoomable-hint')).toBeNull();
    // The copy's play bar is its own.
    (wrap.querySelector('[data-flow-static-next]') as HTMLElement).click();
    expect(wrap.querySelector('[data-flow-static-counter]')!.textContent).toBe('Step 1 / 3');
    expect(page.$('.markdown-body [data-flow-static-counter]').textContent).toBe('Step — / 3');
    overlay.click();
    expect(overlay.hidden).toBe(true);
  });
});
