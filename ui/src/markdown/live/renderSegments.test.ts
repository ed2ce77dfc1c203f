// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import corpus from '../hostile-corpus.json';
import { renderDocument } from '../page/render';
import { runSteps } from '../page/steps';
import { markdownToSegments, segmentPieces } from '../parse/markdownToHtml';
import { LIVE_OPTIONS } from '../parse/testOptions';
import { PiecewiseRendering, renderSegmentsSteps, type RenderedSegment } from './renderSegments';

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

  // One case per document: together they render some three hundred
  // documents, more than a busy machine does within a test's time.
  it.each(corpus.map((v) => [v.name, v.source]))(
    'gives a hostile document, rewritten, what a whole rendering gives: %s',
    (_, source) => {
      const unmarked = (html: string) => html.replace(/ data-md="[^"]*"/g, '');
      const doc = (text: string) => `# Before\n\n${text}\n\n${source}\n\n## After\n\nMore.`;
      const first = next(doc('Text.'));
      const second = next(doc('Text, changed.'), first.segments);
      const whole = renderDocument(doc('Text, changed.'), OPTIONS).body.innerHTML;
      expect(unmarked(markup(second.nodes))).toBe(unmarked(whole));
    },
  );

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
