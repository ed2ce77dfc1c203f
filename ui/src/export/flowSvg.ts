// A flow block drawn as one SVG text for the export, from the same layout as
// the canvas, with the marks the exported page's player drives.

import type { BlockRendering } from '../diagrams/blocks';
import { tryLayoutFlow, type FlowLayout } from '../diagrams/flow/layout';
import { escapeAttribute, escapeText } from './escape';

const NODE_WIDTH = 220;
const NODE_HEIGHT = 44;
const MARGIN = 24;
const LINE_HEIGHT = 18;
const FIRST_BASELINE = 13;
const CHAR_WIDTH = 7.4;
const LABEL_CHAR_WIDTH = 6;

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

type Point = [number, number];

function anchor(box: Box, side: string | undefined): Point {
  switch (side) {
    case 'right':
      return [box.x + box.width, box.y + box.height / 2];
    case 'left':
      return [box.x, box.y + box.height / 2];
    case 'top':
      return [box.x + box.width / 2, box.y];
    default:
      return [box.x + box.width / 2, box.y + box.height];
  }
}

const horizontal = (side: string) => side === 'left' || side === 'right';
const num = (n: number) => String(Math.round(n * 100) / 100);

/** The label broken at word boundaries into lines of at most `max` characters. */
export function wrapFlowLabel(label: string, nodeWidth: number): string[] {
  const max = Math.max(1, Math.floor((nodeWidth - 32) / CHAR_WIDTH));
  const lines: string[] = [];
  let line = '';
  for (const word of label.split(/\s+/).filter(Boolean)) {
    if (!line) line = word;
    else if (line.length + 1 + word.length <= max) line += ` ${word}`;
    else {
      lines.push(line);
      line = word;
    }
  }
  if (line || lines.length === 0) lines.push(line);
  return lines;
}

function edgePath(from: Point, to: Point, sourceSide: string, targetSide: string): string {
  const [x1, y1] = from;
  const [x2, y2] = to;
  if (horizontal(sourceSide) && horizontal(targetSide)) {
    const mx = (x1 + x2) / 2;
    return `M ${num(x1)} ${num(y1)} L ${num(mx)} ${num(y1)} L ${num(mx)} ${num(y2)} L ${num(x2)} ${num(y2)}`;
  }
  const my = (y1 + y2) / 2;
  return `M ${num(x1)} ${num(y1)} L ${num(x1)} ${num(my)} L ${num(x2)} ${num(my)} L ${num(x2)} ${num(y2)}`;
}

// Colours are written twice: as attributes with the night theme's values,
// which any viewer of the SVG alone understands, and as the exported
// stylesheet's rules on the classes, which take the theme's variables
// (presentation attributes cannot hold var()).
function marker(id: string, cls: string, fill: string): string {
  return (
    `<marker id="${id}" markerWidth="10" markerHeight="10" refX="8" refY="3" orient="auto" markerUnits="strokeWidth">` +
    `<path class="${cls}" d="M0,0 L8,3 L0,6 z" fill="${fill}"></path></marker>`
  );
}

function drawing(layout: FlowLayout): string {
  const boxes = new Map<string, Box>();
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const node of layout.nodes) {
    const width = node.width || NODE_WIDTH;
    const height = node.height || NODE_HEIGHT;
    minX = Math.min(minX, node.position.x);
    minY = Math.min(minY, node.position.y);
    maxX = Math.max(maxX, node.position.x + width);
    maxY = Math.max(maxY, node.position.y + height);
    boxes.set(node.id, { x: node.position.x, y: node.position.y, width, height });
  }
  for (const box of boxes.values()) {
    box.x += MARGIN - minX;
    box.y += MARGIN - minY;
  }
  const width = Math.ceil(maxX - minX + 2 * MARGIN);
  const height = Math.ceil(maxY - minY + 2 * MARGIN);

  let edges = '';
  for (const edge of layout.edges) {
    const source = boxes.get(edge.source);
    const target = boxes.get(edge.target);
    if (!source || !target) continue;
    const sourceSide = edge.sourceHandle ?? 'right';
    const targetSide = edge.targetHandle ?? 'left';
    const from = anchor(source, sourceSide);
    const to = anchor(target, targetSide);
    const back = edge.data?.isBackEdge === true;
    const stroke = back
      ? 'class="flow-svg-edge flow-svg-edge--back" stroke="#94a3b8" stroke-width="1.6" stroke-dasharray="5 4" opacity="0.7" marker-end="url(#flow-arrow-back)"'
      : 'class="flow-svg-edge" stroke="#94a3b8" stroke-width="1.6" marker-end="url(#flow-arrow)"';
    edges +=
      `<path d="${edgePath(from, to, sourceSide, targetSide)}" fill="none" ${stroke}` +
      ` data-flow-edge-target="${escapeAttribute(edge.target)}" data-flow-edge-back="${back}"></path>`;
    if (edge.label) {
      const mx = (from[0] + to[0]) / 2;
      const my = (from[1] + to[1]) / 2;
      const w = edge.label.length * LABEL_CHAR_WIDTH + 10;
      edges +=
        `<g class="flow-svg-edge-label"><rect x="${num(mx - w / 2)}" y="${num(my - 9)}" width="${num(w)}" height="18" rx="4"` +
        ` fill="#12203a"></rect>` +
        `<text x="${num(mx)}" y="${num(my + 4)}" text-anchor="middle" font-size="11" fill="#c2d2eb">` +
        `${escapeText(edge.label)}</text></g>`;
    }
  }

  let nodes = '';
  for (const node of layout.nodes) {
    const box = boxes.get(node.id)!;
    const lines = wrapFlowLabel(node.data?.label || node.id, box.width);
    const top = box.y + box.height / 2 - ((lines.length - 1) * LINE_HEIGHT + FIRST_BASELINE) / 2;
    const cx = box.x + box.width / 2;
    const text = lines
      .map(
        (line, i) =>
          `<tspan x="${num(cx)}" y="${num(top + FIRST_BASELINE + i * LINE_HEIGHT)}">${escapeText(line)}</tspan>`,
      )
      .join('');
    nodes +=
      `<g class="flow-svg-node" data-flow-node="${escapeAttribute(node.id)}">` +
      `<rect x="${num(box.x)}" y="${num(box.y)}" width="${num(box.width)}" height="${num(box.height)}" rx="10"` +
      ` fill="#0f1b31" stroke="#94a3b8" stroke-width="1.5" data-flow-node-rect="true"></rect>` +
      `<text text-anchor="middle" font-size="13" font-weight="500" fill="#f8fbff">${text}</text></g>`;
  }

  return (
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="100%"` +
    ` style="max-width: ${width}px; height: auto; display: block"` +
    ` data-flow-play-order="${escapeAttribute(JSON.stringify(layout.playOrder))}"` +
    ` role="img" aria-label="Process flow diagram">` +
    `<defs>${marker('flow-arrow', 'flow-svg-arrow', '#94a3b8')}${marker('flow-arrow-back', 'flow-svg-arrow flow-svg-arrow--back', '#94a3b8')}</defs>` +
    edges +
    nodes +
    '</svg>'
  );
}

/** A flow block's SVG, or why it cannot be drawn. */
export function flowDiagramSvg(definition: string): BlockRendering {
  const result = tryLayoutFlow(definition);
  if ('error' in result) return result;
  if (result.layout.nodes.length === 0) return { error: 'No nodes found in flow definition.' };
  return { svg: drawing(result.layout) };
}
