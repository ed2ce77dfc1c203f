// @vitest-environment jsdom
import { act, type ReactElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { invokeDesktopCommand, isDesktopApp } from '../../bridge';
import { Lightbox } from '../blocks/Lightbox';
import { MarkdownRenderer, type MarkdownRendererProps } from './MarkdownRenderer';
import { loadRenderingPipeline } from './pipeline';
import { segmentPieces } from '../parse/markdownToHtml';
import { parseMarkdownInWorker } from '../worker/parseClient';

vi.mock('../../bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../bridge')>()),
  isDesktopApp: vi.fn(() => true),
  invokeDesktopCommand: vi.fn(async () => null),
}));

// The worker as it is in jsdom (none: callers fall back to the page), unless a test stands in for it.
vi.mock('../worker/parseClient', async (importOriginal) => {
  const original = await importOriginal<typeof import('../worker/parseClient')>();
  return { ...original, parseMarkdownInWorker: vi.fn(original.parseMarkdownInWorker) };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement;

function mount(element: ReactElement): HTMLElement {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(element));
  return host;
}

function show(content: string, props: Partial<MarkdownRendererProps> = {}): HTMLElement {
  return mount(
    <Lightbox>
      <MarkdownRenderer
        content={content}
        basePath="docs/guide.md"
        activeProjectId="p1"
        {...props}
      />
    </Lightbox>,
  );
}

/** Clicks like a person: answers whether the page's default was cancelled. */
function click(element: Element, init: MouseEventInit = {}): boolean {
  let cancelled = false;
  act(() => {
    cancelled = !element.dispatchEvent(
      new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init }),
    );
  });
  return cancelled;
}

function key(keyName: string) {
  act(() => {
    document.dispatchEvent(
      new KeyboardEvent('keydown', { key: keyName, bubbles: true, cancelable: true }),
    );
  });
}

// The renderer is a chunk of its own; once loaded, a view renders at once.
beforeAll(() => loadRenderingPipeline());

beforeEach(() => {
  vi.mocked(isDesktopApp).mockReturnValue(true);
  vi.mocked(invokeDesktopCommand).mockClear();
});

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('headings', () => {
  it('take ids from the outline, else from their text; h5 and h6 get none', () => {
    const view = show(
      '# Setup\n\n## Setup\n\nShort\n--\n\n<h3>Raw <em>Head</em></h3>\n\n<h3>Setup</h3>\n\n##### Five\n',
    );
    expect(
      Array.from(view.querySelectorAll('h1, h2, h3, h4, h5'), (h) => [
        h.localName,
        h.id,
        h.getAttribute('data-doc-heading'),
        h.getAttribute('data-heading-id'),
      ]),
    ).toEqual([
      ['h1', 'setup', 'true', 'setup'],
      ['h2', 'setup-2', 'true', 'setup-2'],
      // Not in the outline (two-character underline, raw HTML): counted locally.
      ['h2', 'short', 'true', 'short'],
      ['h3', 'raw-head', 'true', 'raw-head'],
      ['h3', 'setup', 'true', 'setup'],
      ['h5', '', null, null],
    ]);
  });
});

describe('links', () => {
  it('open documents in the app, unless a modifier asks for the default', () => {
    const onInternalLink = vi.fn();
    const view = show('[Other](other.md) [Up](../README.md#intro)', { onInternalLink });
    const [other, up] = Array.from(view.querySelectorAll('a'));
    expect(other.getAttribute('href')).toBe('/docs/docs/other.md');
    expect(click(other)).toBe(true);
    expect(click(up)).toBe(true);
    expect(onInternalLink.mock.calls).toEqual([
      ['docs/other.md', ''],
      ['README.md', '#intro'],
    ]);
    for (const modifier of ['metaKey', 'ctrlKey', 'shiftKey']) {
      expect(click(other, { [modifier]: true })).toBe(false);
    }
    expect(click(other, { button: 1 })).toBe(false);
    expect(onInternalLink).toHaveBeenCalledTimes(2);
  });

  it('navigate to the document route when no handler is given', () => {
    function Where() {
      return <output>{useLocation().pathname}</output>;
    }
    const view = mount(
      <MemoryRouter initialEntries={['/docs/docs/guide.md']}>
        <Routes>
          <Route
            path="*"
            element={
              <>
                <MarkdownRenderer content="[Other](other%20doc.md)" basePath="docs/guide.md" />
                <Where />
              </>
            }
          />
        </Routes>
      </MemoryRouter>,
    );
    click(view.querySelector('a')!);
    expect(view.querySelector('output')!.textContent).toBe('/docs/docs/other%20doc.md');
  });

  it('open source files in the code viewer with the linked lines', () => {
    const onOpenCodeFile = vi.fn();
    const view = show('[main](../src/main.rs#L5-L9)', { onOpenCodeFile });
    expect(click(view.querySelector('a')!)).toBe(true);
    expect(onOpenCodeFile).toHaveBeenCalledWith({
      path: 'src/main.rs',
      ranges: [{ first: 5, last: 9 }],
    });
  });

  it('hand other project files to the desktop instead of navigating', () => {
    const view = show('[page](page.html) [main](../src/main.rs)');
    const [page, main] = Array.from(view.querySelectorAll('a'));
    expect(page.getAttribute('href')).toBe('project-asset://localhost/p1%2Fdocs%2Fpage.html');
    expect(click(page)).toBe(true);
    expect(click(main)).toBe(true);
    expect(vi.mocked(invokeDesktopCommand).mock.calls).toEqual([
      ['open_markdown_file_externally', { projectId: 'p1', path: 'docs/page.html' }],
      ['open_markdown_file_externally', { projectId: 'p1', path: 'src/main.rs' }],
    ]);
  });

  it('send web links to a new window and leave anchors and emptied links alone', () => {
    const view = show(
      '[web](https://example.com) [mail](mailto:a@b.co) [top](#setup) <a href="javascript:alert(1)">js</a>',
    );
    const links = Array.from(view.querySelectorAll('a'), (a) => [
      a.getAttribute('href'),
      a.getAttribute('target'),
      a.getAttribute('rel'),
    ]);
    expect(links).toEqual([
      ['https://example.com', '_blank', 'noopener noreferrer'],
      ['mailto:a@b.co', '_blank', 'noopener noreferrer'],
      ['#setup', null, null],
      [null, null, null],
    ]);
  });

  it('are plain in static mode', () => {
    const onInternalLink = vi.fn();
    const view = show('[Other](other.md)', { staticMode: true, onInternalLink });
    expect(click(view.querySelector('a')!)).toBe(false);
    expect(onInternalLink).not.toHaveBeenCalled();
  });
});

describe('images and the lightbox', () => {
  it('load project images through project-asset and enlarge them', () => {
    const view = show('![A diagram](img/d.png)\n\n![](https://example.com/x.png)');
    const [local, web] = Array.from(view.querySelectorAll('img'));
    expect(local.getAttribute('src')).toBe('project-asset://localhost/p1%2Fdocs%2Fimg%2Fd.png');
    expect(web.getAttribute('src')).toBe('https://example.com/x.png');
    const frame = local.parentElement!;
    expect(frame.className).toBe('md-zoomable md-image-frame');
    expect(frame.getAttribute('title')).toBe('Click to expand');

    click(local);
    const dialog = document.querySelector('.md-lightbox-overlay')!;
    expect(dialog.getAttribute('role')).toBe('dialog');
    expect(dialog.getAttribute('aria-label')).toBe('A diagram');
    const zoom = () => document.querySelector('.md-lightbox-zoom')!.textContent;
    expect(zoom()).toBe('100%');
    click(document.querySelector('[aria-label="Zoom in"]')!);
    key('=');
    expect(zoom()).toBe('150%');
    for (let i = 0; i < 10; i++) key('-');
    expect(zoom()).toBe('50%');
    expect(document.querySelector<HTMLButtonElement>('[aria-label="Zoom out"]')!.disabled).toBe(
      true,
    );
    key('Escape');
    expect(document.querySelector('.md-lightbox-overlay')).toBeNull();

    // A new opening starts again at 100 %.
    click(web);
    expect(zoom()).toBe('100%');
    expect(document.querySelector('.md-lightbox-overlay')!.getAttribute('aria-label')).toBe(
      'Expanded view',
    );
    click(document.querySelector('.md-lightbox-overlay')!);
    expect(document.querySelector('.md-lightbox-overlay')).toBeNull();
  });

  it('mark images for the exported page when there is no lightbox', () => {
    const view = mount(<MarkdownRenderer content="![Alt](a.png)" staticMode />);
    const frame = view.querySelector('img')!.parentElement!;
    expect(frame.getAttribute('data-zoomable')).toBe('true');
    expect(frame.getAttribute('data-zoomable-alt')).toBe('Alt');
  });

  it('shows the diagrams rendered in advance in a static rendering', () => {
    const fences =
      '```mermaid\nbad\n```\n\n```drawio\n<mxfile/>\n```\n\n```mermaid\ngraph TD\n```\n';
    const view = mount(
      <MarkdownRenderer
        content={fences}
        staticMode
        mermaidRenderings={[{ error: 'Parse error' }, { svg: '<svg><text>drawn</text></svg>' }]}
        drawioRenderings={[]}
      />,
    );
    const states = Array.from(
      view.querySelectorAll('[data-mermaid-state], [data-drawio-state]'),
      (e) =>
        e.getAttribute('data-mermaid-state') ?? `drawio ${e.getAttribute('data-drawio-state')}`,
    );
    expect(states).toEqual(['error', 'drawio fallback', 'ready']);
    expect(view.querySelector('[data-mermaid-state="ready"] svg')!.textContent).toBe('drawn');
  });
});

describe('code', () => {
  it('shows JSON pretty-printed under a json label, and copies what it shows', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    try {
      const view = show('```js\n[1,{"a":true}]\n```');
      expect(view.querySelector('.md-code-label')!.textContent).toBe('json');
      expect(view.querySelector('pre')!.textContent).toBe('[\n  1,\n  {\n    "a": true\n  }\n]');
      // Coloured once the highlighter is in, like other code.
      await vi.waitFor(() => expect(view.querySelector('.md-json-key')!.textContent).toBe('"a"'));
      const button = view.querySelector<HTMLButtonElement>('[title="Copy code"]')!;
      await act(async () => button.click());
      expect(writeText).toHaveBeenCalledWith('[\n  1,\n  {\n    "a": true\n  }\n]');
      expect(button.textContent).toBe('Copied!');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('labels blocks with a language, highlights them once the highlighter is in', async () => {
    const view = show('```ts\nlet a = 1\n```\n\n```\nplain text\n```', {
      includeCodeCopyButton: false,
    });
    const blocks = Array.from(view.querySelectorAll('.md-code-block'));
    expect(blocks.map((b) => b.querySelector('.md-code-label')?.textContent ?? null)).toEqual([
      'ts',
      null,
    ]);
    const code = blocks[0].querySelector('code')!;
    // The document is on screen before its code is coloured.
    expect(code.className).toBe('language-ts');
    await vi.waitFor(() => expect(code.className).toBe('hljs language-ts'));
    expect(code.querySelector('.hljs-keyword')!.textContent).toBe('let');
    expect(blocks[1].querySelector('code')!.className).toBe('md-inline-code');
    expect(view.querySelector('[title="Copy code"]')).toBeNull();
  });

  it('links inline code the host resolved, in interactive mode only', () => {
    const onOpenCodeFile = vi.fn();
    const codeRefs = new Map([['src/app.ts', 'pkg/src/app.ts']]);
    const content = '`src/app.ts:10-20` and `other.ts` and `npm test`';
    const view = show(content, { codeRefs, onOpenCodeFile });
    const codes = Array.from(view.querySelectorAll('code'));
    expect(codes.map((c) => c.className)).toEqual([
      'md-code-ref',
      'md-inline-code',
      'md-inline-code',
    ]);
    expect(codes[0].getAttribute('role')).toBe('link');
    expect(codes[0].getAttribute('title')).toBe('Open pkg/src/app.ts');
    expect(codes[0].getAttribute('data-code-path')).toBe('pkg/src/app.ts');
    click(codes[0]);
    act(() => {
      codes[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    });
    expect(onOpenCodeFile.mock.calls).toEqual([
      [{ path: 'pkg/src/app.ts', ranges: [{ first: 10, last: 20 }] }],
      [{ path: 'pkg/src/app.ts', ranges: [{ first: 10, last: 20 }] }],
    ]);

    act(() => root!.unmount());
    const plain = show(content, { codeRefs, onOpenCodeFile, staticMode: true });
    expect(plain.querySelector('.md-code-ref')).toBeNull();
  });
});

describe('raw HTML and shortcodes', () => {
  it('render as real elements, without what the sanitiser removed', () => {
    const view = show(
      '<details><summary>More</summary>\n\nInside\n\n</details>\n\n<script>window.ran = 1</script>\n\n☑ done {{textarea rows=2}}\n\n| a |\n|---|\n| 1 |',
    );
    expect(view.querySelector('details > summary')!.textContent).toBe('More');
    expect(view.querySelector('script')).toBeNull();
    const box = view.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect(box.checked).toBe(true);
    expect(box.style.verticalAlign).toBe('middle');
    expect(view.querySelector('textarea')!.getAttribute('rows')).toBe('2');
    expect(view.querySelector('.md-table-wrap > table td')!.textContent).toBe('1');
  });

  it('render nothing for empty content', () => {
    expect(show('').innerHTML).toBe('');
  });
});

describe('a change of content', () => {
  it('replaces the previous document entirely', () => {
    // Paragraphs swap between copied content (no renderer inside) and
    // rendered content (a link, inline code) at the same places.
    const documents = [
      'Plain *one*\n\nWith `code` *a*\n\n- a\n- b\n\n```js\nlet a\n```',
      'With [link](x.md) *two*\n\nPlain *b*\n\n- c\n\n```py\nx = 1\n```\n\nTail <b>bold</b>',
      'Plain *three*\n\nWith `code` *c*',
    ];
    // The parser's marks are new for every rendering.
    const html = (view: Element) => view.innerHTML.replace(/ data-md="[^"]*"/g, '');
    const fresh = documents.map((content) => {
      const markup = html(show(content));
      act(() => root!.unmount());
      return markup;
    });
    const view = show(documents[0]);
    for (let i = 0; i < documents.length; i++) {
      act(() =>
        root!.render(
          <Lightbox>
            <MarkdownRenderer
              content={documents[i]}
              basePath="docs/guide.md"
              activeProjectId="p1"
            />
          </Lightbox>,
        ),
      );
      expect(html(view)).toBe(fresh[i]);
    }
  });
});

describe('a rewritten document', () => {
  it('keeps the nodes of the blocks that stayed the same', () => {
    const render = (content: string) =>
      act(() =>
        root!.render(
          <Lightbox>
            <MarkdownRenderer content={content} basePath="docs/guide.md" activeProjectId="p1" />
          </Lightbox>,
        ),
      );
    const blocks = () =>
      Array.from(view.querySelector('.md-document')!.children).map((e) => [e, e.textContent]);
    const view = show('# Title\n\nOne.\n\n```js\nlet a\n```\n\nTwo.');
    const before = blocks();
    render('# Title\n\nOne, rewritten.\n\n```js\nlet a\n```\n\nTwo.');
    const after = blocks();
    expect(after.map(([, text]) => text)).toEqual([
      'Title',
      'One, rewritten.',
      'jslet a\nCopy',
      'Two.',
    ]);
    expect(after.map(([element], i) => element === before[i][0])).toEqual([
      true,
      false,
      true,
      true,
    ]);
  });
});

describe('the same text for another document', () => {
  it('resolves the raw HTML again against the new document', () => {
    const content = 'Text.\n\n<a href="other.md">raw</a>';
    const view = show(content, { basePath: 'docs/a/x.md' });
    const href = () => view.querySelector('a')!.getAttribute('href');
    expect(href()).toContain('docs/a/other.md');
    act(() =>
      root!.render(
        <Lightbox>
          <MarkdownRenderer content={content} basePath="docs/b/y.md" activeProjectId="p1" />
        </Lightbox>,
      ),
    );
    expect(href()).toContain('docs/b/other.md');
  });
});

describe('a deferred view (the editor preview)', () => {
  it('keeps its last rendering until the next is ready, and drops outdated ones', async () => {
    // No worker here: the parse falls back to the page, in a later task.
    const render = (content: string) =>
      act(() => root!.render(<MarkdownRenderer content={content} deferred />));
    const view = mount(<MarkdownRenderer content="# One" deferred />);
    expect(view.querySelector('h1')).toBeNull();
    await vi.waitFor(() => expect(view.querySelector('h1')!.textContent).toBe('One'));
    render('# Two');
    render('# Three');
    expect(view.querySelector('h1')!.textContent).toBe('One');
    await vi.waitFor(() => expect(view.querySelector('h1')!.textContent).toBe('Three'));
    // "Two" was outdated before it finished: it never showed, and never shows.
    await new Promise((r) => setTimeout(r, 50));
    expect(view.querySelector('h1')!.textContent).toBe('Three');
  });
});

/**
 * Resolves once `check` holds for the view, looked at after each change of
 * its nodes: a rendering off the page's path takes what it takes, so only
 * the test's own time limit bounds it.
 */
function whenShown(view: HTMLElement, check: () => boolean): Promise<void> {
  if (check()) return Promise.resolve();
  return new Promise((resolve) => {
    const observer = new MutationObserver(() => {
      if (!check()) return;
      observer.disconnect();
      resolve();
    });
    observer.observe(view, { childList: true, subtree: true, characterData: true });
  });
}

// Rendering thousands of blocks in jsdom is slow on a loaded machine.
describe('a large document', { timeout: 60_000 }, () => {
  const large = (title: string) =>
    `# ${title}\n\n${Array.from({ length: 1500 }, (_, i) => `Paragraph ${i} of ${title}, with some words in it.`).join('\n\n')}`;

  it('is rendered after the page is free, and another one never shows the first meanwhile', async () => {
    const a = large('Alpha');
    expect(a.length).toBeGreaterThan(64 * 1024);
    const view = show(a, { basePath: 'docs/a.md' });
    const title = () => view.querySelector('h1')?.textContent;
    const loading = () => view.querySelector('[role="status"]')?.textContent;
    expect(title()).toBeUndefined();
    expect(loading()).toBe('Loading document…');
    await whenShown(view, () => title() === 'Alpha');
    expect(view.querySelectorAll('p')).toHaveLength(1500);
    expect(loading()).toBeUndefined();

    const render = (content: string, basePath: string) =>
      act(() =>
        root!.render(
          <Lightbox>
            <MarkdownRenderer content={content} basePath={basePath} activeProjectId="p1" />
          </Lightbox>,
        ),
      );
    // Another document: nothing of the first stays while it renders.
    render(large('Beta'), 'docs/b.md');
    expect(title()).toBeUndefined();
    await whenShown(view, () => title() === 'Beta');
    // A small one is shown at once.
    render('# Small', 'docs/c.md');
    expect(title()).toBe('Small');
  });

  it('is rendered piece by piece as a worker parses it', async () => {
    const worker = vi.mocked(parseMarkdownInWorker);
    const pieces: number[] = [];
    worker.mockImplementation(async (source, marker, _caller, elements, onPiece) => {
      const all: string[] = [];
      for (const piece of segmentPieces(source, marker, elements, onPiece ? 8 * 1024 : Infinity)) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        pieces.push(piece.length);
        all.push(...piece);
        onPiece?.(piece);
      }
      return all;
    });
    try {
      const view = show(large('Alpha'), { basePath: 'docs/a.md' });
      await whenShown(view, () => view.querySelectorAll('p').length === 1500);
      expect(pieces.length).toBeGreaterThan(5);
      expect(view.querySelector('h1')!.id).toBe('alpha');
      expect(view.querySelectorAll('p')[1499].textContent).toBe(
        'Paragraph 1499 of Alpha, with some words in it.',
      );
    } finally {
      worker.mockImplementation(
        (await vi.importActual<typeof import('../worker/parseClient')>('../worker/parseClient'))
          .parseMarkdownInWorker,
      );
    }
  });

  it('shows its start while the worker still parses the rest', async () => {
    const worker = vi.mocked(parseMarkdownInWorker);
    let release = () => {};
    const rest = new Promise<void>((resolve) => (release = resolve));
    worker.mockImplementation(async (source, marker, _caller, elements, onPiece) => {
      const pieces = [...segmentPieces(source, marker, elements, onPiece ? 8 * 1024 : Infinity)];
      expect(pieces.length).toBeGreaterThan(2);
      onPiece?.(pieces[0]);
      // The rest comes only once the start is on screen.
      await rest;
      for (const piece of pieces.slice(1)) onPiece?.(piece);
      return pieces.flat();
    });
    try {
      const view = show(large('Alpha'), { basePath: 'docs/a.md' });
      await whenShown(view, () => view.querySelector('h1')?.textContent === 'Alpha');
      const first = view.querySelectorAll('p').length;
      expect(first).toBeGreaterThan(0);
      expect(first).toBeLessThan(1500);
      const heading = view.querySelector('h1');
      release();
      await whenShown(view, () => view.querySelectorAll('p').length === 1500);
      // The start stayed as it was placed: the rest came after it.
      expect(view.querySelector('h1')).toBe(heading);
      expect(view.querySelectorAll('p')[1499].textContent).toBe(
        'Paragraph 1499 of Alpha, with some words in it.',
      );
    } finally {
      release();
      worker.mockImplementation(
        (await vi.importActual<typeof import('../worker/parseClient')>('../worker/parseClient'))
          .parseMarkdownInWorker,
      );
    }
  });

  it('links its code references when they are resolved, without rendering it again', async () => {
    const content = `${large('Alpha')}\n\nSee \`src/app.ts:3\`.`;
    const at = (codeRefs: Map<string, string>) => (
      <Lightbox>
        <MarkdownRenderer
          content={content}
          basePath="docs/a.md"
          activeProjectId="p1"
          codeRefs={codeRefs}
          onOpenCodeFile={() => {}}
        />
      </Lightbox>
    );
    const view = mount(at(new Map()));
    await whenShown(view, () => view.querySelectorAll('p').length === 1501);
    const heading = view.querySelector('h1');
    const code = view.querySelector('code')!;
    expect(code.className).toBe('md-inline-code');
    // The host's answer comes after the document is on screen.
    act(() => root!.render(at(new Map([['src/app.ts', 'pkg/src/app.ts']]))));
    expect(view.querySelector('[role="status"]')).toBeNull();
    expect(view.querySelector('h1')).toBe(heading);
    expect(view.querySelector('code')).toBe(code);
    expect(code.className).toBe('md-code-ref');
    expect(code.getAttribute('title')).toBe('Open pkg/src/app.ts');
  });

  it('keeps showing a document that grew past the size until its new rendering is ready', async () => {
    const paragraphs = (n: number) =>
      Array.from({ length: n }, (_, i) => `Paragraph ${i} with some words in it, and more.`);
    const before = `# Growing\n\n${paragraphs(1000).join('\n\n')}`;
    expect(before.length).toBeLessThan(64 * 1024);
    const view = show(before, { basePath: 'docs/a.md' });
    expect(view.querySelectorAll('p')).toHaveLength(1000);
    const after = `${before}\n\n${paragraphs(400).join('\n\n')}`;
    expect(after.length).toBeGreaterThan(64 * 1024);
    act(() =>
      root!.render(
        <Lightbox>
          <MarkdownRenderer content={after} basePath="docs/a.md" activeProjectId="p1" />
        </Lightbox>,
      ),
    );
    expect(view.querySelectorAll('p')).toHaveLength(1000);
    await whenShown(view, () => view.querySelectorAll('p').length === 1400);
  });
});
