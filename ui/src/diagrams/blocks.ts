// The markup of diagram blocks (Mermaid, draw.io and flows). The Markdown renderer writes a live block as
// a frame holding its source (live.ts draws into it once the document is on
// screen), and a static block (the export) with the diagram rendered in
// advance. Pure, with no DOM: it also runs in the parse worker.

import { escapeHtml, openTag } from '../markdown/parse/markup';

export type DiagramKind = 'mermaid' | 'drawio' | 'flow';

/** A diagram rendered in advance for the export: its SVG, or why there is none. */
export type BlockRendering = { svg: string } | { error: string };

/** Marks a live diagram frame with its kind; only the renderer writes it. */
export const DIAGRAM_ATTRIBUTE = 'data-md-diagram';
/** The frame's diagram source, as the block's text. */
export const DIAGRAM_SOURCE_ATTRIBUTE = 'data-md-diagram-source';

interface KindTexts {
  state: string;
  alt: string;
  loading: string;
  unavailable: string;
}

export const DIAGRAM_TEXTS: Readonly<Record<DiagramKind, KindTexts>> = {
  mermaid: {
    state: 'data-mermaid-state',
    alt: 'Mermaid diagram',
    loading: 'Rendering Mermaid diagram...',
    unavailable: 'Mermaid diagram unavailable: ',
  },
  drawio: {
    state: 'data-drawio-state',
    alt: 'draw.io diagram',
    loading: 'Rendering draw.io diagram...',
    unavailable: 'draw.io diagram unavailable: ',
  },
  flow: {
    state: 'data-flow-state',
    alt: 'Flow diagram',
    loading: 'Rendering flow diagram...',
    unavailable: 'Flow diagram unavailable: ',
  },
};

/** The notice of a flow whose definition cannot be laid out (the live block). */
export const FLOW_ERROR_NOTICE = 'Flow diagram error: ';

export const isDiagramKind = (language: string | null): language is DiagramKind =>
  language === 'mermaid' || language === 'drawio' || language === 'flow';

const frameClass = (kind: DiagramKind) => `md-diagram md-diagram--${kind}`;

/** The notice a frame shows while its diagram renders. */
export const loadingStatus = (kind: DiagramKind): string =>
  `<div class="md-diagram-status" role="status">${DIAGRAM_TEXTS[kind].loading}</div>`;

/** What a frame holds while its diagram renders. */
export function loadingContent(kind: DiagramKind): string {
  return loadingStatus(kind) + '<div class="md-diagram-canvas" aria-hidden="true"></div>';
}

/** The error layout of every diagram block: the notice, then the source. */
export function errorContent(notice: string, source: string): string {
  return (
    `<div class="md-diagram-notice" role="status">${escapeHtml(notice)}</div>` +
    `<pre class="md-diagram-source"><code>${escapeHtml(source)}</code></pre>`
  );
}

/** The notice of a diagram that could not be drawn. */
export const unavailableNotice = (kind: DiagramKind, message: string) =>
  DIAGRAM_TEXTS[kind].unavailable + message;

/** A live block as the renderer writes it: loading, with its source. Blank text: nothing. */
export function LiveDiagramBlock(kind: DiagramKind, text: string): string {
  if (!text.trim()) return '';
  return (
    openTag('div', [
      ['class', frameClass(kind)],
      [DIAGRAM_ATTRIBUTE, kind],
      [DIAGRAM_TEXTS[kind].state, 'loading'],
      [DIAGRAM_SOURCE_ATTRIBUTE, text],
    ]) +
    loadingContent(kind) +
    '</div>'
  );
}

/**
 * A static block (the export): the diagram rendered in advance, which the
 * exported page's own script enlarges, else the source, after the notice
 * when the rendering failed. Blank text: nothing.
 */
export function StaticDiagramBlock(
  kind: DiagramKind,
  text: string,
  rendering: BlockRendering | undefined,
): string {
  if (!text.trim()) return '';
  if (kind === 'flow') return StaticFlowBlock(text, rendering);
  const texts = DIAGRAM_TEXTS[kind];
  if (rendering && 'svg' in rendering) {
    return (
      openTag('div', [
        ['class', `${frameClass(kind)} md-zoomable`],
        [texts.state, 'ready'],
        ['title', 'Click to expand'],
        ['data-zoomable', 'true'],
        ['data-zoomable-alt', texts.alt],
      ]) +
      // The SVG is the export's own rendering of the diagram, not document text.
      `<div class="md-diagram-canvas">${rendering.svg}</div>` +
      '<span class="md-zoomable-hint" aria-hidden="true">⛶</span></div>'
    );
  }
  return staticFallback(kind, text, rendering);
}

/** A static block without its rendering: the source, after the notice of an error. */
function staticFallback(kind: DiagramKind, text: string, rendering: BlockRendering | undefined) {
  const error = rendering && 'error' in rendering ? rendering.error : null;
  const source = `<pre class="md-diagram-source"><code>${escapeHtml(text)}</code></pre>`;
  return (
    openTag('div', [
      ['class', 'md-diagram-error'],
      [DIAGRAM_TEXTS[kind].state, error === null ? 'fallback' : 'error'],
    ]) +
    (error === null ? source : errorContent(unavailableNotice(kind, error), text)) +
    '</div>'
  );
}

const playbarButton = (mark: string, name: string, glyph: string, primary = false) =>
  openTag('button', [
    ['type', 'button'],
    ['class', primary ? 'flow-playbar-btn flow-playbar-btn--primary' : 'flow-playbar-btn'],
    [mark, 'true'],
    ['title', name],
    ['aria-label', name],
  ]) +
  glyph +
  '</button>';

/**
 * A flow in the export: its SVG, drawn in advance from the same layout as
 * the canvas, and a play bar without behaviour of its own, which the
 * exported page's script drives through the attributes. Blank text: nothing.
 */
export function StaticFlowBlock(definition: string, rendering?: BlockRendering): string {
  if (!definition.trim()) return '';
  if (!rendering || !('svg' in rendering)) return staticFallback('flow', definition, rendering);
  return (
    openTag('div', [
      ['class', 'md-flow-static'],
      ['data-flow-state', 'ready'],
      ['data-flow-static-block', 'true'],
    ]) +
    openTag('div', [
      ['class', 'md-flow-static-frame md-zoomable'],
      ['title', 'Click to expand'],
      ['data-zoomable', 'true'],
      ['data-zoomable-alt', DIAGRAM_TEXTS.flow.alt],
    ]) +
    // The SVG is the export's own drawing of the layout, not document text.
    `<div class="md-flow-static-svg" data-flow-static-svg="true">${rendering.svg}</div>` +
    '<span class="md-zoomable-hint" aria-hidden="true">⛶</span></div>' +
    '<div class="flow-playbar" data-flow-static-playbar="true">' +
    playbarButton('data-flow-static-prev', 'Previous step', '◀') +
    playbarButton('data-flow-static-play', 'Play', '▶', true) +
    playbarButton('data-flow-static-next', 'Next step', '▶') +
    '<span class="flow-playbar-counter" data-flow-static-counter="true">Step — / 0</span>' +
    '</div></div>'
  );
}

export const StaticMermaidBlock = (chart: string, rendering?: BlockRendering) =>
  StaticDiagramBlock('mermaid', chart, rendering);
export const StaticDrawioBlock = (xml: string, rendering?: BlockRendering) =>
  StaticDiagramBlock('drawio', xml, rendering);
