// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  DRAWIO_VIEWER_SRC,
  drawioViewerConfig,
  ensureSvgViewBox,
  loadDrawioViewer,
} from './drawio';

describe('drawioViewerConfig', () => {
  it.each([
    [
      'an mxfile as it is, trimmed',
      '  <mxfile><diagram>x</diagram></mxfile>\n',
      '<mxfile><diagram>x</diagram></mxfile>',
    ],
    ['a bare model as it is', '<mxGraphModel/>', '<mxGraphModel/>'],
    [
      'bare compressed data wrapped',
      '\n7VhRb5swEP41PLYCG0jyuCZt91Bpkyp122MCDlgDHBlnSfbr',
      '<mxfile><diagram>7VhRb5swEP41PLYCG0jyuCZt91Bpkyp122MCDlgDHBlnSfbr</diagram></mxfile>',
    ],
  ])('takes %s', (_what, text, xml) => {
    expect(drawioViewerConfig(text)).toEqual({
      highlight: '#0000ff',
      nav: true,
      resize: true,
      toolbar: 'zoom layers',
      lightbox: false,
      xml,
    });
  });
});

const NS = 'http://www.w3.org/2000/svg';

function svg(attributes: Record<string, string>, box?: { width: number; height: number }) {
  const element = document.createElementNS(NS, 'svg') as SVGSVGElement;
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  // jsdom lays nothing out: the box is what a laid-out SVG would measure.
  element.getBBox = box
    ? () => ({ x: 0, y: 0, ...box }) as DOMRect
    : () => {
        throw new Error('not laid out');
      };
  return element;
}

describe('ensureSvgViewBox', () => {
  it.each([
    ['keeps a view box', svg({ viewBox: '1 2 3 4', width: '10', height: '20' }), '1 2 3 4'],
    ['from width and height', svg({ width: '120', height: '80.5' }), '0 0 120 80.5'],
    [
      'from min sizes in the style',
      svg({ style: 'left:0; min-width: 300px; min-height:150px;' }),
      '0 0 300 150',
    ],
    [
      'attributes before the style',
      svg({ width: '50', style: 'min-width: 300px; min-height: 40px' }),
      '0 0 50 40',
    ],
    ['missing height from the box', svg({ width: '50' }, { width: 99, height: 33 }), '0 0 50 33'],
    ['none without a size', svg({}), null],
    ['none for a zero size', svg({ width: '0', height: '10' }), null],
    ['none for an unmeasurable SVG', svg({ width: '10' }), null],
  ])('%s', (_what, element, viewBox) => {
    ensureSvgViewBox(element);
    expect(element.getAttribute('viewBox')).toBe(viewBox);
  });
});

describe('loadDrawioViewer', () => {
  const scripts = () => document.head.querySelectorAll('script[data-drawio-viewer="true"]');
  const w = window as unknown as Record<string, unknown>;

  afterEach(() => {
    document.head.replaceChildren();
    delete w.GraphViewer;
  });

  it('adds one script for every caller, and answers the viewer it defines', async () => {
    const first = loadDrawioViewer();
    const second = loadDrawioViewer();
    expect(second).toBe(first);
    const [script] = scripts();
    expect(scripts()).toHaveLength(1);
    expect(script.getAttribute('src')).toBe(DRAWIO_VIEWER_SRC);
    expect((script as HTMLScriptElement).async).toBe(true);
    expect(w.mxIsElectron).toBe(false);
    // Nothing the viewer would fetch points outside the app.
    expect(w.STENCIL_PATH).toBe('/vendor/drawio');
    const viewer = { createViewerForElement: vi.fn() };
    w.GraphViewer = viewer;
    script.dispatchEvent(new Event('load'));
    await expect(first).resolves.toBe(viewer);
    await expect(loadDrawioViewer()).resolves.toBe(viewer);
    expect(scripts()).toHaveLength(1);
  });

  it('fails a load, or a script without the viewer, and tries again on the next call', async () => {
    // Forget the viewer of the test before: a fresh page.
    vi.resetModules();
    const { loadDrawioViewer: load } = await import('./drawio');
    const failed = load();
    scripts()[0].dispatchEvent(new Event('error'));
    await expect(failed).rejects.toThrow('Unable to load the draw.io viewer script.');
    expect(scripts()).toHaveLength(0);

    const empty = load();
    expect(empty).not.toBe(failed);
    scripts()[0].dispatchEvent(new Event('load'));
    await expect(empty).rejects.toThrow('draw.io viewer loaded but GraphViewer was not found.');

    const viewer = { createViewerForElement: vi.fn() };
    w.GraphViewer = viewer;
    await expect(load()).resolves.toBe(viewer);
  });

  it('waits for a script an earlier page state left loading instead of adding one', async () => {
    vi.resetModules();
    const { loadDrawioViewer: load } = await import('./drawio');
    const pending = document.createElement('script');
    pending.setAttribute('data-drawio-viewer', 'true');
    document.head.append(pending);
    const loaded = load();
    expect(scripts()).toHaveLength(1);
    w.GraphViewer = { createViewerForElement: vi.fn() };
    pending.dispatchEvent(new Event('load'));
    await expect(loaded).resolves.toBe(w.GraphViewer);
  });
});
