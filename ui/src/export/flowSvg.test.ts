// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { flowDiagramSvg, wrapFlowLabel } from './flowSvg';

const parse = (svg: string) =>
  new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement as unknown as SVGSVGElement;

describe('flowDiagramSvg', () => {
  it('draws nodes, edges with their targets, and the play order', () => {
    const result = flowDiagramSvg('Start --> Build --> Ship\nShip -->|again| Build');
    if (!('svg' in result)) throw new Error(result.error);
    const svg = parse(result.svg);
    expect(svg.querySelector('parsererror')).toBeNull();
    expect(svg.getAttribute('role')).toBe('img');
    expect(svg.getAttribute('aria-label')).toBe('Process flow diagram');
    const order = JSON.parse(svg.getAttribute('data-flow-play-order')!);
    expect(order).toHaveLength(3);
    const nodes = [...svg.querySelectorAll('[data-flow-node]')].map((n) =>
      n.getAttribute('data-flow-node'),
    );
    expect(new Set(nodes)).toEqual(new Set(order));
    const edges = [...svg.querySelectorAll('path[data-flow-edge-target]')];
    expect(edges).toHaveLength(3);
    const back = edges.filter((e) => e.getAttribute('data-flow-edge-back') === 'true');
    expect(back).toHaveLength(1);
    expect(back[0].getAttribute('marker-end')).toBe('url(#flow-arrow-back)');
    expect(back[0].getAttribute('stroke-dasharray')).toBe('5 4');
    // The drawing starts 24 pixels in: its left-most node at x = 24.
    const xs = [...svg.querySelectorAll('[data-flow-node-rect]')].map((r) =>
      Number(r.getAttribute('x')),
    );
    expect(Math.min(...xs)).toBe(24);
    const [, , width] = svg.getAttribute('viewBox')!.split(' ').map(Number);
    expect(svg.getAttribute('style')).toContain(`max-width: ${width}px`);
  });

  it('keeps labels text, whatever they hold', () => {
    const result = flowDiagramSvg(
      'A[<img src=x onerror=alert(1)>] -->|</text><script>| B["q" & \'s\']',
    );
    if (!('svg' in result)) throw new Error(result.error);
    const svg = parse(result.svg);
    expect(svg.querySelector('parsererror')).toBeNull();
    expect(svg.querySelector('img')).toBeNull();
    expect(svg.querySelector('script')).toBeNull();
    const lines = [...svg.querySelectorAll('tspan')].map((t) => t.textContent).join(' ');
    expect(lines).toContain('<img src=x onerror=alert(1)>');
    expect(svg.textContent).toContain('</text><script>');
  });

  it.each([
    ['', 'No nodes found in flow definition.'],
    ['# only a comment', 'No nodes found in flow definition.'],
  ])('reports %j as an error', (text, error) => {
    expect(flowDiagramSvg(text)).toEqual({ error });
  });
});

describe('wrapFlowLabel', () => {
  it.each([
    // (220 − 32) / 7.4 → 25 characters a line
    ['short label', 220, ['short label']],
    ['one two three four five six seven', 220, ['one two three four five', 'six seven']],
    [
      'averyveryveryverylongwordthatdoesnotfit next',
      220,
      ['averyveryveryverylongwordthatdoesnotfit', 'next'],
    ],
    ['a b', 30, ['a', 'b']],
    ['', 220, ['']],
  ])('%j in %i pixels', (label, width, lines) => {
    expect(wrapFlowLabel(label, width)).toEqual(lines);
  });
});
