// The live diagram blocks of a document view. The renderer writes each block
// as a frame holding its source (blocks.ts); this module draws into the
// frames the view shows, one diagram at a time so that the page stays
// responsive, and draws them again when the app's theme changes. Mermaid, the
// draw.io viewer and the flow canvas load with the first block of their kind.

import type { LightboxControls } from '../markdown/blocks/lightboxContext';
import {
  DIAGRAM_ATTRIBUTE,
  DIAGRAM_SOURCE_ATTRIBUTE,
  DIAGRAM_TEXTS,
  errorContent,
  isDiagramKind,
  loadingContent,
  loadingStatus,
  unavailableNotice,
  type DiagramKind,
} from './blocks';
import { drawioViewerConfig, ensureSvgViewBox, loadDrawioViewer } from './drawio';
import { mermaidConfig } from './palettes';
import { mermaidRenderId } from './renderIds';

type Mermaid = (typeof import('mermaid'))['default'];

type FlowModule = typeof import('./flow/mount');

let mermaidLoading: Promise<Mermaid> | null = null;
let flowLoading: Promise<FlowModule> | null = null;

function loadFlow(): Promise<FlowModule> {
  flowLoading ??= import('./flow/mount').catch((error: unknown) => {
    flowLoading = null;
    throw error;
  });
  return flowLoading;
}

function loadMermaid(): Promise<Mermaid> {
  mermaidLoading ??= import('mermaid').then(
    (module) => module.default,
    (error: unknown) => {
      mermaidLoading = null;
      throw error;
    },
  );
  return mermaidLoading;
}

interface Block {
  element: HTMLElement;
  kind: DiagramKind;
  source: string;
  renderId: string;
  lightbox: LightboxControls | null;
  /** Counts the renders asked for: a result for an older one is dropped. */
  serial: number;
  /** Within the margin of the visible part of the page, as last reported. */
  near: boolean;
}

const blocks = new Map<HTMLElement, Block>();
let instances = 0;

const currentTheme = () => document.documentElement.getAttribute('data-theme') ?? 'dark';

// Links in a diagram go where the document's own external links go, or
// nowhere: Mermaid's strict level turns a script link into about:blank,
// which would take the whole window away.
const SAFE_LINK = /^\s*(https?|mailto):/i;

function guardLinks(root: Element): void {
  for (const a of root.querySelectorAll('a')) {
    let safe: string | null = null;
    for (const name of ['href', 'xlink:href']) {
      const value = a.getAttribute(name);
      if (value !== null && SAFE_LINK.test(value)) safe ??= value;
      a.removeAttribute(name);
    }
    a.removeAttributeNS('http://www.w3.org/1999/xlink', 'href');
    if (safe !== null) {
      a.setAttribute('href', safe);
      a.setAttribute('target', '_blank');
      a.setAttribute('rel', 'noopener noreferrer');
    }
  }
}

/** Refuses the clicks on links that `guardLinks` has not seen (the viewer adds its own later). */
function refuseUnsafeLinkClick(event: Event): void {
  for (let e = event.target as Element | null; e; e = e.parentElement) {
    if (e.localName !== 'a') continue;
    const href = e.getAttribute('href') ?? e.getAttribute('xlink:href');
    if (href !== null && !SAFE_LINK.test(href)) {
      event.preventDefault();
      event.stopPropagation();
    }
    return;
  }
}

function setState(block: Block, state: 'loading' | 'ready' | 'error'): void {
  block.element.setAttribute(DIAGRAM_TEXTS[block.kind].state, state);
}

function canvasOf(block: Block): HTMLElement | null {
  return block.element.querySelector(':scope > .md-diagram-canvas');
}

/** Back to loading, keeping a diagram already shown until the new one replaces it. */
function showLoading(block: Block): void {
  const { element, kind } = block;
  setState(block, 'loading');
  element.classList.remove('md-diagram-error');
  const canvas = canvasOf(block);
  if (!canvas) {
    element.innerHTML = loadingContent(kind);
  } else if (!element.querySelector(':scope > .md-diagram-status')) {
    canvas.insertAdjacentHTML('beforebegin', loadingStatus(kind));
    canvas.setAttribute('aria-hidden', 'true');
  }
  element.classList.add('is-loading');
}

function showReady(block: Block): void {
  const { element } = block;
  element.querySelector(':scope > .md-diagram-status')?.remove();
  canvasOf(block)?.removeAttribute('aria-hidden');
  element.classList.remove('is-loading');
  setState(block, 'ready');
}

const RENDER_FAILED: Readonly<Record<DiagramKind, string>> = {
  mermaid: 'Unable to render Mermaid diagram.',
  drawio: 'Unable to render draw.io diagram.',
  flow: 'Unable to load the flow diagram.',
};

function showError(block: Block, error: unknown): void {
  const fallback = RENDER_FAILED[block.kind];
  const message =
    error instanceof Error && error.message
      ? error.message
      : typeof error === 'string' && error
        ? error
        : fallback;
  const { element } = block;
  clearZoom(element);
  element.classList.remove('is-loading');
  element.classList.add('md-diagram-error');
  element.innerHTML = errorContent(unavailableNotice(block.kind, message), block.source);
  setState(block, 'error');
}

/** The frame enlarges its diagram, as images do: a click anywhere on it. */
function makeZoomable(block: Block, html: () => string): void {
  const { element, lightbox } = block;
  if (!lightbox) return;
  if (block.kind === 'mermaid') {
    element.classList.add('md-zoomable');
    element.title = 'Click to expand';
    element.insertAdjacentHTML(
      'beforeend',
      '<span class="md-zoomable-hint" aria-hidden="true">⛶</span>',
    );
  } else {
    // The viewer keeps its own pointer handling: only the button enlarges.
    element.insertAdjacentHTML(
      'beforeend',
      '<button type="button" class="md-zoomable-hint md-zoomable-hint--button" title="Expand diagram" aria-label="Expand diagram">⛶</button>',
    );
  }
  zoomers.set(element, () =>
    lightbox.open({ kind: 'html', html: html(), alt: DIAGRAM_TEXTS[block.kind].alt }),
  );
}

const zoomers = new WeakMap<Element, () => void>();

function onFrameClick(event: MouseEvent): void {
  refuseUnsafeLinkClick(event);
  if (event.defaultPrevented) return;
  const frame = event.currentTarget as HTMLElement;
  const open = zoomers.get(frame);
  if (!open) return;
  const target = event.target as Element;
  if (
    frame.getAttribute(DIAGRAM_ATTRIBUTE) === 'drawio' &&
    !target.closest('.md-zoomable-hint--button')
  ) {
    return;
  }
  open();
}

function clearZoom(element: HTMLElement): void {
  zoomers.delete(element);
  element.classList.remove('md-zoomable');
  element.removeAttribute('title');
  element.querySelector(':scope > .md-zoomable-hint')?.remove();
}

// A staging place for Mermaid's drawing, first in the body: Mermaid looks its
// diagram up by id in the whole page, and would otherwise remove (or draw
// into) the diagram shown under the same id while it draws the next one. It
// nests like a shown diagram, so that its labels are measured in the fonts
// and sizes they are shown in.
let staging: HTMLElement | null = null;

function stagingArea(): HTMLElement {
  if (!staging || !staging.isConnected) {
    const area = document.createElement('div');
    area.className = 'markdown-body md-diagram-staging';
    area.setAttribute('aria-hidden', 'true');
    area.innerHTML =
      '<div class="md-diagram md-diagram--mermaid"><div class="md-diagram-canvas"></div></div>';
    document.body.prepend(area);
    staging = area;
  }
  return staging.querySelector<HTMLElement>('.md-diagram-canvas')!;
}

async function drawMermaid(block: Block, serial: number, theme: string): Promise<void> {
  const mermaid = await loadMermaid();
  if (serial !== block.serial) return;
  const area = stagingArea();
  // Mermaid sizes its labels where it draws them, in its own default fonts
  // unless told otherwise; shown, they take the document's. Measured in the
  // document's, they fit.
  mermaid.initialize({
    ...mermaidConfig(theme),
    fontFamily: getComputedStyle(canvasOf(block) ?? block.element).fontFamily,
  });
  let result: Awaited<ReturnType<Mermaid['render']>>;
  try {
    result = await mermaid.render(block.renderId, block.source, area);
  } finally {
    area.replaceChildren();
  }
  if (serial !== block.serial || !block.element.isConnected) return;
  clearZoom(block.element);
  showLoading(block);
  const canvas = canvasOf(block)!;
  // Mermaid's own output at the strict level: labels sanitised, no callbacks.
  canvas.innerHTML = result.svg;
  guardLinks(canvas);
  result.bindFunctions?.(canvas);
  showReady(block);
  makeZoomable(block, () => canvas.innerHTML);
}

/** An SVG with a view box drawn as wide as its box, at its own proportions. */
function fitToWidth(svg: SVGSVGElement): void {
  if (!svg.hasAttribute('viewBox')) return;
  svg.setAttribute('width', '100%');
  svg.removeAttribute('height');
  for (const name of ['min-width', 'min-height', 'max-width', 'width', 'height']) {
    svg.style.removeProperty(name);
  }
  svg.style.height = 'auto';
}

let viewerGuarded = false;

/** The viewer opens a cell's link itself: only web and mail links, and never in this window. */
function guardViewerLinks(): void {
  if (viewerGuarded) return;
  viewerGuarded = true;
  const graph = (window as unknown as { Graph?: { prototype: Record<string, unknown> } }).Graph;
  if (!graph) return;
  graph.prototype.openLink = (href: unknown) =>
    typeof href === 'string' && SAFE_LINK.test(href) ? window.open(href.trim(), '_blank') : null;
}

async function drawDrawio(block: Block, serial: number): Promise<void> {
  const viewer = await loadDrawioViewer();
  guardViewerLinks();
  if (serial !== block.serial || !block.element.isConnected) return;
  clearZoom(block.element);
  showLoading(block);
  const canvas = canvasOf(block)!;
  canvas.classList.add('md-diagram-canvas--drawio');
  const target = document.createElement('div');
  target.setAttribute('data-mxgraph', JSON.stringify(drawioViewerConfig(block.source)));
  canvas.replaceChildren(target);
  viewer.createViewerForElement(target);
  guardLinks(canvas);
  showReady(block);
  makeZoomable(block, () => {
    // Enlarged, the drawing alone, on white as in the document: the viewer's
    // boxes around it have its pixel size, and only its view box scales.
    const shown = canvas.querySelector('svg');
    if (!shown) return canvas.outerHTML;
    const svg = shown.cloneNode(true) as SVGSVGElement;
    ensureSvgViewBox(svg);
    fitToWidth(svg);
    const copy = document.createElement('div');
    copy.className = canvas.className;
    copy.append(svg);
    return copy.outerHTML;
  });
}

// Only the diagrams near the visible part of the page are drawn, on the first
// rendering as on a theme change; the others wait until they come near. A
// document of many diagrams then costs what its first screen shows.
const NEAR_MARGIN = '100% 0px';

const observers = new Map<Element | null, IntersectionObserver>();

/** The box that scrolls the frame, or null for the window: the margin must be counted in it. */
function scrollerOf(element: Element): Element | null {
  for (let e = element.parentElement; e && e !== document.body; e = e.parentElement) {
    const { overflowY } = getComputedStyle(e);
    if (overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') return e;
  }
  return null;
}

function onNearness(entries: IntersectionObserverEntry[]): void {
  let closer = false;
  for (const entry of entries) {
    const block = blocks.get(entry.target as HTMLElement);
    if (!block) continue;
    block.near = entry.isIntersecting;
    closer ||= block.near && waiting.has(block);
  }
  if (closer) pump();
}

function watchNearness(block: Block): void {
  const root = scrollerOf(block.element);
  let observer = observers.get(root);
  if (!observer) {
    observer = new IntersectionObserver(onNearness, { root, rootMargin: NEAR_MARGIN });
    observers.set(root, observer);
  }
  observer.observe(block.element);
}

/**
 * Nearness measured now, as the observer will report it: the observer reports
 * first after the next frame is drawn, which a busy page puts off.
 */
function measureNearness(blocksNow: Block[]): void {
  const boxes = new Map<Element | null, { top: number; bottom: number }>();
  for (const block of blocksNow) {
    const root = scrollerOf(block.element);
    let box = boxes.get(root);
    if (!box) {
      const r = root ? root.getBoundingClientRect() : { top: 0, bottom: window.innerHeight };
      const height = r.bottom - r.top;
      box = { top: r.top - height, bottom: r.bottom + height };
      boxes.set(root, box);
    }
    const r = block.element.getBoundingClientRect();
    block.near = r.bottom >= box.top && r.top <= box.bottom;
  }
}

function forget(block: Block): void {
  if (block.kind === 'flow')
    void flowLoading?.then(({ unmountFlow }) => unmountFlow(block.element));
  blocks.delete(block.element);
  waiting.delete(block);
  for (const observer of observers.values()) observer.unobserve(block.element);
}

// One diagram at a time, with a turn of the event loop between two, so that
// a key pressed meanwhile waits for one diagram at most. The diagrams asked
// for are drawn in the order of the page, the near ones only.
const waiting = new Set<Block>();
let pumping = false;
const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

function nextNear(): Block | null {
  for (const block of waiting) {
    if (!block.element.isConnected) forget(block);
    else if (block.near) return block;
  }
  return null;
}

/** A flow draws itself with the theme's variables: it is drawn once, and waited for. */
async function drawFlow(block: Block, serial: number): Promise<void> {
  const { mountFlow } = await loadFlow();
  if (serial !== block.serial || !block.element.isConnected) return;
  await mountFlow(block.element, block.source, block.lightbox);
}

async function draw(block: Block): Promise<void> {
  const serial = block.serial;
  try {
    if (block.kind === 'mermaid') await drawMermaid(block, serial, currentTheme());
    else if (block.kind === 'drawio') await drawDrawio(block, serial);
    else await drawFlow(block, serial);
  } catch (error) {
    if (serial === block.serial && block.element.isConnected) showError(block, error);
  }
}

function pump(): void {
  if (pumping) return;
  pumping = true;
  void (async () => {
    try {
      for (let block = nextNear(); block; block = nextNear()) {
        waiting.delete(block);
        await draw(block);
        await nextTask();
      }
    } finally {
      pumping = false;
    }
  })();
}

function render(block: Block): void {
  ++block.serial;
  showLoading(block);
  waiting.add(block);
  if (block.near) pump();
}

let themeObserver: MutationObserver | null = null;

function watchTheme(): void {
  if (themeObserver) return;
  let theme = currentTheme();
  themeObserver = new MutationObserver(() => {
    if (currentTheme() === theme) return;
    theme = currentTheme();
    for (const [element, block] of blocks) {
      if (!element.isConnected) forget(block);
      else if (block.kind !== 'flow') render(block);
    }
  });
  themeObserver.observe(document.documentElement, {
    attributes: true,
    attributeFilter: ['data-theme'],
  });
}

/**
 * Draws the diagram frames under `host` that are not drawn yet (a frame kept
 * from an earlier rendering of the document keeps its diagram). `lightbox`
 * enlarges the finished diagrams.
 */
export function mountDiagrams(host: Element, lightbox: LightboxControls | null): void {
  for (const [element, block] of blocks) if (!element.isConnected) forget(block);
  const added: Block[] = [];
  for (const element of host.querySelectorAll<HTMLElement>(`[${DIAGRAM_ATTRIBUTE}]`)) {
    if (blocks.has(element)) continue;
    const kind = element.getAttribute(DIAGRAM_ATTRIBUTE);
    const source = element.getAttribute(DIAGRAM_SOURCE_ATTRIBUTE);
    if (!isDiagramKind(kind) || source === null) continue;
    const block: Block = {
      element,
      kind,
      source,
      renderId: mermaidRenderId(`d${++instances}`),
      lightbox,
      serial: 0,
      near: false,
    };
    blocks.set(element, block);
    element.addEventListener('click', onFrameClick, true);
    added.push(block);
  }
  measureNearness(added);
  for (const block of added) {
    render(block);
    watchNearness(block);
  }
  watchTheme();
}
