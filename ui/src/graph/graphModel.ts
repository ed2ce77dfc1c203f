// The document graph's pure rules: sizes, label fading, colours, the shown
// graph, hit testing and fitting the view. No DOM, no renderer.

export interface DocGraphNode {
  id: string;
  label: string;
  dir: string;
  linkCount: number;
}

export interface DocGraphEdge {
  source: string;
  target: string;
}

export interface DocGraphData {
  nodes: DocGraphNode[];
  edges: DocGraphEdge[];
}

/** A node as the renderer holds it: no position until the layout's first update. */
export interface GraphNodeRecord extends DocGraphNode {
  x?: number;
  y?: number;
}

export const EMPTY_GRAPH: DocGraphData = Object.freeze({ nodes: [], edges: [] }) as DocGraphData;

export const DIM = 0.1;
export const LABEL_ZOOM_LO = 1;
export const LABEL_ZOOM_HI = 1.4;
export const ACCENT_HEX = '#6c63ff';
export const MIN_ZOOM = 0.15;
export const MAX_ZOOM = 10;
export const MAX_FIT_ZOOM = 2.5;

export function nodeRadius(linkCount: number): number {
  return Math.min(5 + 2.5 * linkCount, 20);
}

export function hitRadius(linkCount: number): number {
  return Math.max(nodeRadius(linkCount) + 4, 12);
}

/** Labels fade in between zoom 1 and 1.4. */
export function labelOpacity(zoom: number): number {
  if (zoom <= LABEL_ZOOM_LO) return 0;
  if (zoom >= LABEL_ZOOM_HI) return 1;
  return (zoom - LABEL_ZOOM_LO) / (LABEL_ZOOM_HI - LABEL_ZOOM_LO);
}

export interface DocGraphColors {
  bg: number;
  edge: number;
  edgeHighlight: number;
  accent: number;
  orphan: number;
  /** A CSS colour text: labels take it as their fill. */
  label: string;
  selectedRing: number;
}

export const FALLBACK_COLORS: Readonly<DocGraphColors> = Object.freeze({
  bg: 0x0a0a0b,
  edge: 0x2d2d35,
  edgeHighlight: 0x6c63ff,
  accent: 0x6c63ff,
  orphan: 0x4b5563,
  label: '#e5e5e5',
  selectedRing: 0xffffff,
});

/**
 * A CSS colour text as 0xRRGGBB: "#rgb", "#rrggbb…" (first six digits), or
 * rgb()/rgba() (alpha ignored); anything else gives `fallback`.
 */
export function parseCssColor(text: string | null | undefined, fallback: number): number {
  const value = (text ?? '').trim().toLowerCase();
  const hex = /^#([0-9a-f]+)$/.exec(value);
  if (hex) {
    const digits = hex[1];
    if (digits.length === 3) {
      return parseInt(
        digits.replace(/./g, (d) => d + d),
        16,
      );
    }
    if (digits.length >= 6) return parseInt(digits.slice(0, 6), 16);
    return fallback;
  }
  const rgb = /^rgba?\(([^)]*)\)$/.exec(value);
  if (rgb) {
    const parts = rgb[1]
      .split(/[\s,/]+/)
      .filter(Boolean)
      .slice(0, 3)
      .map(Number);
    if (parts.length === 3 && parts.every((n) => Number.isFinite(n))) {
      const [r, g, b] = parts.map((n) => Math.max(0, Math.min(255, Math.round(n))));
      return (r << 16) | (g << 8) | b;
    }
  }
  return fallback;
}

/** The colour set from the theme's custom properties, read through `read`. */
export function docGraphColorsFrom(read: (name: string) => string): DocGraphColors {
  const textPrimary = read('--text-primary').trim();
  return {
    bg: parseCssColor(read('--bg-base'), FALLBACK_COLORS.bg),
    edge: parseCssColor(read('--border-strong'), FALLBACK_COLORS.edge),
    edgeHighlight: parseCssColor(read('--accent'), FALLBACK_COLORS.edgeHighlight),
    accent: parseCssColor(read('--accent'), FALLBACK_COLORS.accent),
    orphan: parseCssColor(read('--status-not-started'), FALLBACK_COLORS.orphan),
    label: textPrimary || FALLBACK_COLORS.label,
    selectedRing: parseCssColor(textPrimary, FALLBACK_COLORS.selectedRing),
  };
}

/** The graph as drawn: orphans left out when hidden, and edges whose ends are both shown. */
export function shownGraph(data: DocGraphData, showOrphans: boolean): DocGraphData {
  if (showOrphans) return data;
  const nodes = data.nodes.filter((node) => node.linkCount > 0);
  const ids = new Set(nodes.map((node) => node.id));
  const edges = data.edges.filter((edge) => ids.has(edge.source) && ids.has(edge.target));
  return { nodes, edges };
}

export interface DocGraphStats {
  docs: number;
  links: number;
  orphans: number;
}

export function graphStats(data: DocGraphData): DocGraphStats {
  let orphans = 0;
  for (const node of data.nodes) if (node.linkCount === 0) orphans++;
  return { docs: data.nodes.length, links: data.edges.length, orphans };
}

/** The last node whose hit circle holds the world point, else null. */
export function hitTest(
  nodes: readonly GraphNodeRecord[],
  x: number,
  y: number,
): GraphNodeRecord | null {
  for (let i = nodes.length - 1; i >= 0; i--) {
    const node = nodes[i];
    if (node.x === undefined || node.y === undefined) continue;
    const r = hitRadius(node.linkCount);
    const dx = node.x - x;
    const dy = node.y - y;
    if (dx * dx + dy * dy <= r * r) return node;
  }
  return null;
}

export interface View {
  zoom: number;
  panX: number;
  panY: number;
}

/** The view that centres the linked nodes (all, with fewer than two) in the canvas. */
export function fitView(
  nodes: readonly GraphNodeRecord[],
  width: number,
  height: number,
  padding = 80,
): View | null {
  const placed = nodes.filter((node) => node.x !== undefined && node.y !== undefined);
  const linked = placed.filter((node) => node.linkCount > 0);
  const used = linked.length >= 2 ? linked : placed;
  if (used.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const node of used) {
    minX = Math.min(minX, node.x!);
    maxX = Math.max(maxX, node.x!);
    minY = Math.min(minY, node.y!);
    maxY = Math.max(maxY, node.y!);
  }
  const boxWidth = maxX - minX || 1;
  const boxHeight = maxY - minY || 1;
  const zoom = Math.max(
    MIN_ZOOM,
    Math.min((width - 2 * padding) / boxWidth, (height - 2 * padding) / boxHeight, MAX_FIT_ZOOM),
  );
  return { zoom, panX: -((minX + maxX) / 2) * zoom, panY: -((minY + maxY) / 2) * zoom };
}

/**
 * The view after one wheel notch at (px, py), canvas coordinates: zoom ×1.1
 * up, ×0.9 down, within its limits, with the world point under the pointer
 * kept under it.
 */
export function zoomAt(
  view: View,
  width: number,
  height: number,
  px: number,
  py: number,
  deltaY: number,
): View {
  const zoom = Math.max(MIN_ZOOM, Math.min(MAX_ZOOM, view.zoom * (deltaY < 0 ? 1.1 : 0.9)));
  const originX = width / 2 + view.panX;
  const originY = height / 2 + view.panY;
  const worldX = (px - originX) / view.zoom;
  const worldY = (py - originY) / view.zoom;
  return { zoom, panX: px - width / 2 - worldX * zoom, panY: py - height / 2 - worldY * zoom };
}

/** A canvas point in world units. */
export function screenToWorld(
  view: View,
  width: number,
  height: number,
  px: number,
  py: number,
): [number, number] {
  return [(px - width / 2 - view.panX) / view.zoom, (py - height / 2 - view.panY) / view.zoom];
}
