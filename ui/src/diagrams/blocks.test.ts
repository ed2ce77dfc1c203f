// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderDocument } from '../markdown/page/render';
import type { ElementOptions } from '../markdown/parse/elements';
import { LIVE_OPTIONS } from '../markdown/parse/testOptions';
import {
  StaticDrawioBlock,
  StaticFlowBlock,
  StaticMermaidBlock,
  type BlockRendering,
} from './blocks';

const STATIC: ElementOptions = { ...LIVE_OPTIONS, staticMode: true, lightbox: false };

const body = (source: string, options: ElementOptions) => renderDocument(source, options).body;

const fence = (language: string, text: string) => `\`\`\`${language}\n${text}\n\`\`\`\n`;

describe('diagram blocks in a live document', () => {
  it('writes each diagram as a loading frame that holds its source', () => {
    const doc = body(
      fence('mermaid', 'graph TD\n  A["<b>a</b>"] --> B') +
        fence('Drawio', '<mxfile/>') +
        fence('mermaid', '   ') +
        fence('js', 'x'),
      LIVE_OPTIONS,
    );
    const frames = doc.querySelectorAll('[data-md-diagram]');
    expect(Array.from(frames, (f) => f.getAttribute('data-md-diagram'))).toEqual([
      'mermaid',
      'drawio',
    ]);
    const [mermaid, drawio] = frames;
    expect(mermaid.getAttribute('data-mermaid-state')).toBe('loading');
    expect(mermaid.getAttribute('data-md-diagram-source')).toBe(
      'graph TD\n  A["<b>a</b>"] --> B\n',
    );
    expect(mermaid.querySelector('b')).toBeNull();
    expect(mermaid.querySelector('[role="status"]')?.textContent).toBe(
      'Rendering Mermaid diagram...',
    );
    expect(mermaid.querySelector('.md-diagram-canvas')?.getAttribute('aria-hidden')).toBe('true');
    expect(drawio.getAttribute('data-drawio-state')).toBe('loading');
    expect(drawio.textContent).toBe('Rendering draw.io diagram...');
    // The blank one renders nothing; other code stays code.
    expect(doc.querySelectorAll('.md-code-block')).toHaveLength(1);
  });

  it("does not let a document's own HTML pose as a diagram frame", () => {
    const doc = body(
      '<div data-md-diagram="mermaid" data-md-diagram-source="graph TD; A-->B">x</div>\n',
      LIVE_OPTIONS,
    );
    expect(doc.querySelector('[data-md-diagram]')).toBeNull();
    expect(doc.querySelector('[data-md-diagram-source]')).toBeNull();
  });
});

describe('diagram blocks in a static document', () => {
  const svg = (label: string) => `<svg viewBox="0 0 1 1"><text>${label}</text></svg>`;

  it('takes the renderings of each kind in order, past a failed or missing one', () => {
    const options: ElementOptions = {
      ...STATIC,
      renderings: {
        mermaid: [{ error: 'Parse error on line 1' }, { svg: svg('second') }],
        drawio: [undefined, { svg: svg('drawio') }],
      },
    };
    const doc = body(
      fence('mermaid', 'bad') +
        fence('drawio', '<a/>') +
        fence('mermaid', 'graph TD; A-->B') +
        fence('drawio', '<b/>') +
        fence('mermaid', 'graph LR; C-->D'),
      options,
    );
    const states = Array.from(
      doc.querySelectorAll('[data-mermaid-state], [data-drawio-state]'),
      (e) => [
        e.getAttribute('data-mermaid-state') ?? `drawio ${e.getAttribute('data-drawio-state')}`,
        e.textContent,
      ],
    );
    expect(states).toEqual([
      ['error', 'Mermaid diagram unavailable: Parse error on line 1bad\n'],
      ['drawio fallback', '<a/>\n'],
      ['ready', 'second⛶'],
      ['drawio ready', 'drawio⛶'],
      ['fallback', 'graph LR; C-->D\n'],
    ]);
  });

  it.each<[string, (text: string, r?: BlockRendering) => string, string]>([
    ['Mermaid', StaticMermaidBlock, 'Mermaid diagram'],
    ['draw.io', StaticDrawioBlock, 'draw.io diagram'],
  ])('a %s rendering is marked for the exported page to enlarge', (_kind, block, alt) => {
    const template = document.createElement('template');
    template.innerHTML = block('source', { svg: svg('x') });
    const frame = template.content.firstElementChild!;
    expect(frame.className).toContain('md-zoomable');
    expect(frame.getAttribute('title')).toBe('Click to expand');
    expect(frame.getAttribute('data-zoomable')).toBe('true');
    expect(frame.getAttribute('data-zoomable-alt')).toBe(alt);
    expect(frame.querySelector('.md-zoomable-hint')?.getAttribute('aria-hidden')).toBe('true');
    expect(frame.querySelector('svg text')?.textContent).toBe('x');
    expect(block('  \n', { svg: svg('x') })).toBe('');
  });

  it('shows the source escaped, with the notice only for an error', () => {
    const template = document.createElement('template');
    template.innerHTML = StaticDrawioBlock('<img src=x onerror=alert(1)>', { error: '<b>bad</b>' });
    const block = template.content.firstElementChild!;
    expect(block.getAttribute('data-drawio-state')).toBe('error');
    expect(block.querySelector('[role="status"]')?.textContent).toBe(
      'draw.io diagram unavailable: <b>bad</b>',
    );
    expect(block.querySelector('pre > code')?.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(block.querySelector('img, b')).toBeNull();
  });
});

describe('flow blocks', () => {
  const svg = (label: string) => `<svg viewBox="0 0 1 1"><text>${label}</text></svg>`;
  const parse = (html: string) => {
    const template = document.createElement('template');
    template.innerHTML = html;
    return template.content.firstElementChild!;
  };

  it('writes a live flow as a loading frame holding its definition as text', () => {
    const doc = body(fence('flow', 'A[<b>x</b>] --> B') + fence('Flow', ' \n '), LIVE_OPTIONS);
    const frames = doc.querySelectorAll('[data-md-diagram]');
    expect(frames).toHaveLength(1);
    const [frame] = frames;
    expect(frame.getAttribute('data-md-diagram')).toBe('flow');
    expect(frame.getAttribute('data-flow-state')).toBe('loading');
    expect(frame.getAttribute('data-md-diagram-source')).toBe('A[<b>x</b>] --> B\n');
    expect(frame.querySelector('b')).toBeNull();
    expect(frame.textContent).toBe('Rendering flow diagram...');
  });

  it('shows a drawn flow with an inert play bar for the exported page', () => {
    const block = parse(StaticFlowBlock('A --> B', { svg: svg('A') }));
    expect(block.getAttribute('data-flow-state')).toBe('ready');
    expect(block.getAttribute('data-flow-static-block')).toBe('true');
    const frame = block.querySelector('.md-zoomable')!;
    expect(frame.getAttribute('data-zoomable')).toBe('true');
    expect(frame.getAttribute('data-zoomable-alt')).toBe('Flow diagram');
    expect(frame.querySelector('[data-flow-static-svg="true"] svg text')?.textContent).toBe('A');
    const bar = block.querySelector('[data-flow-static-playbar="true"]')!;
    expect(
      Array.from(bar.querySelectorAll('button'), (b) => [
        b.textContent,
        b.getAttribute('aria-label'),
        b.type,
        b.className,
      ]),
    ).toEqual([
      ['◀', 'Previous step', 'button', 'flow-playbar-btn'],
      ['▶', 'Play', 'button', 'flow-playbar-btn flow-playbar-btn--primary'],
      ['▶', 'Next step', 'button', 'flow-playbar-btn'],
    ]);
    expect(bar.querySelector('[data-flow-static-prev]')?.getAttribute('aria-label')).toBe(
      'Previous step',
    );
    expect(bar.querySelector('[data-flow-static-play]')).not.toBeNull();
    expect(bar.querySelector('[data-flow-static-next]')).not.toBeNull();
    expect(bar.querySelector('[data-flow-static-counter="true"]')?.textContent).toBe('Step — / 0');
  });

  it.each<[string, BlockRendering | undefined, string, string | null]>([
    ['no rendering', undefined, 'fallback', null],
    ['a rendering error', { error: '<i>bad</i>' }, 'error', 'Flow diagram unavailable: <i>bad</i>'],
  ])('shows the source after %s', (_, rendering, state, notice) => {
    const block = parse(StaticFlowBlock('A[<img src=x onerror=alert(1)>] --> B', rendering));
    expect(block.getAttribute('data-flow-state')).toBe(state);
    expect(block.querySelector('[role="status"]')?.textContent ?? null).toBe(notice);
    expect(block.querySelector('pre > code')?.textContent).toBe(
      'A[<img src=x onerror=alert(1)>] --> B',
    );
    expect(block.querySelector('img, i, [data-flow-static-playbar]')).toBeNull();
  });

  it('renders nothing for a blank definition', () => {
    expect(StaticFlowBlock('  \n', { svg: svg('x') })).toBe('');
  });

  it('takes the flow renderings of a static document in order, and keeps their play bars', () => {
    const options: ElementOptions = {
      ...STATIC,
      renderings: { flow: [{ svg: svg('first') }, undefined, { svg: svg('third') }] },
    };
    const doc = body(
      fence('flow', 'A --> B') + fence('mermaid', 'x') + fence('flow', 'C') + fence('flow', 'D'),
      options,
    );
    expect(
      Array.from(doc.querySelectorAll('[data-flow-state]'), (e) => [
        e.getAttribute('data-flow-state'),
        e.querySelector('svg')?.textContent ?? e.querySelector('code')?.textContent,
        e.querySelectorAll('[data-flow-static-playbar] button').length,
      ]),
    ).toEqual([
      ['ready', 'first', 3],
      ['fallback', 'C\n', 0],
      ['ready', 'third', 3],
    ]);
  });
});
