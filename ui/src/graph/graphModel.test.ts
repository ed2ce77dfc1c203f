import { describe, expect, it } from 'vitest';
import {
  docGraphColorsFrom,
  FALLBACK_COLORS,
  fitView,
  graphStats,
  hitRadius,
  hitTest,
  labelOpacity,
  nodeRadius,
  parseCssColor,
  screenToWorld,
  shownGraph,
  zoomAt,
  type DocGraphData,
  type GraphNodeRecord,
} from './graphModel';

const node = (id: string, linkCount: number, x?: number, y?: number): GraphNodeRecord => ({
  id,
  label: id.split('/').pop()!,
  dir: '.',
  linkCount,
  x,
  y,
});

describe('sizes', () => {
  it.each([
    [0, 5, 12],
    [1, 7.5, 12],
    [3, 12.5, 16.5],
    [6, 20, 24],
    [40, 20, 24],
  ])('%d links: radius %d, hit radius %d', (links, radius, hit) => {
    expect(nodeRadius(links)).toBe(radius);
    expect(hitRadius(links)).toBe(hit);
  });

  it.each([
    [0.5, 0],
    [1, 0],
    [1.1, 0.25],
    [1.2, 0.5],
    [1.4, 1],
    [3, 1],
  ])('label opacity at zoom %d is %d', (zoom, opacity) => {
    expect(labelOpacity(zoom)).toBeCloseTo(opacity, 10);
  });
});

describe('colours', () => {
  it.each([
    ['#abc', 0xaabbcc],
    ['#7DD3FC', 0x7dd3fc],
    ['#11223344', 0x112233],
    ['  #0f172a ', 0x0f172a],
    ['rgb(12, 34, 56)', 0x0c2238],
    ['rgba(148, 163, 184, 0.28)', 0x94a3b8],
    ['rgb(1 2 3 / 50%)', 0x010203],
    ['#12', 0x123456],
    ['#ggg', 0x123456],
    ['hsl(10, 20%, 30%)', 0x123456],
    ['rgb(1, 2)', 0x123456],
    ['', 0x123456],
    [null, 0x123456],
  ])('%j reads as %s', (text, want) => {
    expect(parseCssColor(text, 0x123456)).toBe(want);
  });

  it('reads the theme tokens, each missing one falling back on its own', () => {
    const tokens: Record<string, string> = {
      '--bg-base': '#07111f',
      '--accent': ' #7dd3fc',
      '--text-primary': '#f8fbff',
      '--border-strong': 'not a colour',
    };
    expect(docGraphColorsFrom((name) => tokens[name] ?? '')).toEqual({
      bg: 0x07111f,
      edge: FALLBACK_COLORS.edge,
      edgeHighlight: 0x7dd3fc,
      accent: 0x7dd3fc,
      orphan: FALLBACK_COLORS.orphan,
      label: '#f8fbff',
      selectedRing: 0xf8fbff,
    });
    expect(docGraphColorsFrom(() => '')).toEqual(FALLBACK_COLORS);
  });
});

describe('shown graph and stats', () => {
  const data: DocGraphData = {
    nodes: [node('a.md', 2), node('b.md', 1), node('c.md', 1), node('lone.md', 0)],
    edges: [
      { source: 'a.md', target: 'b.md' },
      { source: 'c.md', target: 'a.md' },
    ],
  };

  it('keeps everything while orphans are shown', () => {
    expect(shownGraph(data, true)).toBe(data);
  });

  it('drops orphans, and only edges with both ends shown remain', () => {
    const withDangling: DocGraphData = {
      ...data,
      edges: [...data.edges, { source: 'a.md', target: 'lone.md' }],
    };
    const shown = shownGraph({ ...withDangling, nodes: data.nodes }, false);
    expect(shown.nodes.map((n) => n.id)).toEqual(['a.md', 'b.md', 'c.md']);
    expect(shown.edges).toEqual(data.edges);
  });

  it('lays out nothing for a project without links when orphans are hidden', () => {
    const shown = shownGraph({ nodes: [node('x.md', 0), node('y.md', 0)], edges: [] }, false);
    expect(shown).toEqual({ nodes: [], edges: [] });
  });

  it('counts the loaded graph', () => {
    expect(graphStats(data)).toEqual({ docs: 4, links: 2, orphans: 1 });
  });
});

describe('hit testing', () => {
  const nodes = [node('under.md', 0, 0, 0), node('over.md', 6, 30, 0), node('unplaced.md', 6)];

  it.each([
    ['the later of two overlapping nodes wins', 10, 0, 'over.md'],
    ['the hit radius of a small node is 12', -11.9, 0, 'under.md'],
    ['a large node reaches 24', 53.9, 0, 'over.md'],
    ['nothing beyond', 0, 30, null],
    ['a node without a position is never hit', undefined, undefined, null],
  ])('%s', (_, x, y, want) => {
    expect(hitTest(nodes, x ?? 1000, y ?? 1000)?.id ?? null).toBe(want);
  });
});

describe('view', () => {
  it('fits the linked nodes with padding and centres their box', () => {
    const nodes = [node('a', 1, -100, -50), node('b', 1, 300, 150), node('far', 0, 5000, 5000)];
    const view = fitView(nodes, 960, 560, 80)!;
    // (960 − 160) / 400 = 2, (560 − 160) / 200 = 2.
    expect(view.zoom).toBeCloseTo(2);
    expect(view.panX).toBeCloseTo(-100 * 2);
    expect(view.panY).toBeCloseTo(-50 * 2);
  });

  it('uses every placed node when fewer than two are linked', () => {
    const view = fitView([node('a', 1, 0, 0), node('b', 0, 4000, 0), node('c', 0)], 960, 560)!;
    expect(view.zoom).toBeCloseTo(0.2);
    expect(view.panX).toBeCloseTo(-2000 * 0.2);
  });

  it.each([
    ['never zooms in beyond 2.5', [node('a', 1, 0, 0), node('b', 1, 10, 10)], 2.5],
    ['never out beyond 0.15', [node('a', 1, 0, 0), node('b', 1, 1e6, 0)], 0.15],
    ['a single point counts as a 1 × 1 box', [node('a', 0, 7, 7)], 2.5],
  ])('%s', (_, nodes, zoom) => {
    expect(fitView(nodes, 800, 600)!.zoom).toBeCloseTo(zoom);
  });

  it('has nothing to fit before the first positions', () => {
    expect(fitView([node('a', 1)], 800, 600)).toBeNull();
  });

  it('zooms around the pointer within 0.15 and 10', () => {
    const start = { zoom: 1, panX: 30, panY: -20 };
    const before = screenToWorld(start, 800, 600, 620, 150);
    const zoomed = zoomAt(start, 800, 600, 620, 150, -100);
    expect(zoomed.zoom).toBeCloseTo(1.1);
    const after = screenToWorld(zoomed, 800, 600, 620, 150);
    expect(after[0]).toBeCloseTo(before[0]);
    expect(after[1]).toBeCloseTo(before[1]);
    expect(zoomAt(start, 800, 600, 0, 0, 100).zoom).toBeCloseTo(0.9);

    let view = start;
    for (let i = 0; i < 100; i++) view = zoomAt(view, 800, 600, 10, 10, -1);
    expect(view.zoom).toBe(10);
    for (let i = 0; i < 100; i++) view = zoomAt(view, 800, 600, 10, 10, 1);
    expect(view.zoom).toBe(0.15);
  });
});
