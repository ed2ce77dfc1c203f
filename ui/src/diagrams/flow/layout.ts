// The layout of a flow: levels from a breadth-first search, arrows that loop
// back found by a depth-first search, levels pushed down the longest path,
// and a grid that snakes across rows. Pure, with no DOM and no React, so that
// the canvas and the export's SVG writer draw the same picture.
//
// Every step is linear in the nodes and edges: a definition is document text,
// and a large or hostile one must not hold the page.

import { parseFlow } from './parse';

export const NO_NODES_MESSAGE = 'No nodes found in flow definition.';

/** Vertical distance between two rows of the grid. */
export const FLOW_ROW_PITCH = 200;
/** Vertical distance between the nodes of one level. */
export const FLOW_LEVEL_SPACING = 110;
/** Horizontal space between two columns, past the widest node. */
export const FLOW_COLUMN_GAP = 70;
/** Levels per row before the grid wraps. */
export const FLOW_WRAP_LEVELS = 4;

const CHARACTER_WIDTH = 7.4;
const PADDING = 32;
const MIN_WIDTH = 110;
const MAX_WIDTH = 220;
const LINE_WIDTH = MAX_WIDTH - PADDING;

/** The width a node's box is laid out with, from its label's length. */
export function flowNodeWidth(label: string): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, label.length * CHARACTER_WIDTH + PADDING));
}

/** The height a node's box is laid out with: its label wraps at the widest box. */
export function flowNodeHeight(label: string): number {
  const lines = Math.max(1, Math.ceil((label.length * CHARACTER_WIDTH + PADDING) / LINE_WIDTH));
  return 22 + lines * 18;
}

export type FlowSide = 'left' | 'right' | 'top' | 'bottom';

export interface FlowNodeData {
  label: string;
  isActive: boolean;
  isDone: boolean;
  [key: string]: unknown;
}

/** A laid-out node, in the shape the canvas takes its nodes. */
export interface FlowLayoutNode {
  id: string;
  type: 'processFlowNode';
  /** The top left corner. */
  position: { x: number; y: number };
  width: number;
  height: number;
  data: FlowNodeData;
}

/** A laid-out edge, in the shape the canvas takes its edges. */
export interface FlowLayoutEdge {
  id: string;
  source: string;
  target: string;
  sourceHandle: FlowSide;
  targetHandle: FlowSide;
  /** Absent when the arrow has none. */
  label?: string;
  type: 'smoothstep';
  animated: boolean;
  data: { isBackEdge: boolean };
  className: string;
}

export interface FlowLayout {
  nodes: FlowLayoutNode[];
  edges: FlowLayoutEdge[];
  /** The node ids in the order the step player lights them. */
  playOrder: string[];
}

/** Edges as arrays of node indices, with each node's outgoing edges in recording order. */
interface Graph {
  count: number;
  source: Int32Array;
  target: Int32Array;
  /** Edge indices of node u: outEdges[outStart[u]] … outEdges[outStart[u + 1] - 1]. */
  outStart: Int32Array;
  outEdges: Int32Array;
}

function buildGraph(count: number, source: Int32Array, target: Int32Array): Graph {
  const outStart = new Int32Array(count + 1);
  for (const s of source) outStart[s + 1]++;
  for (let u = 0; u < count; u++) outStart[u + 1] += outStart[u];
  const fill = outStart.slice(0, count);
  const outEdges = new Int32Array(source.length);
  for (let k = 0; k < source.length; k++) outEdges[fill[source[k]]++] = k;
  return { count, source, target, outStart, outEdges };
}

/**
 * Levels from a breadth-first search from all roots at once; the nodes it
 * never reaches (parts that are only cycles) take the next levels one by one.
 * Returns the levels and the order in which nodes got theirs.
 */
function firstLevels(graph: Graph): { level: Int32Array; order: number[] } {
  const { count, target, outStart, outEdges } = graph;
  const incoming = new Int32Array(count);
  for (const t of target) incoming[t]++;
  const level = new Int32Array(count).fill(-1);
  const order: number[] = [];
  for (let u = 0; u < count; u++) {
    if (incoming[u] === 0) {
      level[u] = 0;
      order.push(u);
    }
  }
  if (order.length === 0) {
    level[0] = 0;
    order.push(0);
  }
  let max = 0;
  for (let head = 0; head < order.length; head++) {
    const u = order[head];
    for (let i = outStart[u]; i < outStart[u + 1]; i++) {
      const v = target[outEdges[i]];
      if (level[v] >= 0) continue;
      level[v] = level[u] + 1;
      max = Math.max(max, level[v]);
      order.push(v);
    }
  }
  for (let u = 0; u < count; u++) {
    if (level[u] < 0) {
      level[u] = ++max;
      order.push(u);
    }
  }
  return { level, order };
}

const UNVISITED = 0;
const ON_PATH = 1;
const FINISHED = 2;

/**
 * The edges that reach a node on the current path of a depth-first search
 * from each root, then from every node still unvisited. Iterative: a chain of
 * thousands of nodes would overflow the call stack.
 */
function backEdges(graph: Graph, roots: readonly number[]): Uint8Array {
  const { count, target, outStart, outEdges } = graph;
  const back = new Uint8Array(target.length);
  const colour = new Uint8Array(count);
  const stack = new Int32Array(count);
  const next = new Int32Array(count);
  const search = (root: number) => {
    if (colour[root] !== UNVISITED) return;
    let depth = 0;
    stack[0] = root;
    next[root] = outStart[root];
    colour[root] = ON_PATH;
    while (depth >= 0) {
      const u = stack[depth];
      if (next[u] === outStart[u + 1]) {
        colour[u] = FINISHED;
        depth--;
        continue;
      }
      const k = outEdges[next[u]++];
      const v = target[k];
      if (colour[v] === ON_PATH) back[k] = 1;
      else if (colour[v] === UNVISITED) {
        colour[v] = ON_PATH;
        next[v] = outStart[v];
        stack[++depth] = v;
      }
    }
  };
  for (const root of roots) search(root);
  for (let u = 0; u < count; u++) search(u);
  return back;
}

/**
 * Raises each edge's target to its source's level + 1 until nothing changes.
 * The edges that are not back edges form an acyclic graph, so the fixed point
 * that repeated passes over them reach (within one pass per node) is reached
 * by one pass in topological order.
 */
function relaxLevels(graph: Graph, back: Uint8Array, level: Int32Array): void {
  const { count, target, outStart, outEdges } = graph;
  const incoming = new Int32Array(count);
  for (let k = 0; k < target.length; k++) if (!back[k]) incoming[target[k]]++;
  const queue: number[] = [];
  for (let u = 0; u < count; u++) if (incoming[u] === 0) queue.push(u);
  for (let head = 0; head < queue.length; head++) {
    const u = queue[head];
    for (let i = outStart[u]; i < outStart[u + 1]; i++) {
      const k = outEdges[i];
      if (back[k]) continue;
      const v = target[k];
      if (level[v] < level[u] + 1) level[v] = level[u] + 1;
      if (--incoming[v] === 0) queue.push(v);
    }
  }
}

/** The side an edge leaves its source by and enters its target by. */
export function flowEdgeSides(
  source: { x: number; y: number; width: number },
  target: { x: number; y: number },
): [FlowSide, FlowSide] {
  const gap = target.x - (source.x + source.width);
  const rise = target.y - source.y;
  if (Math.abs(gap) >= Math.abs(rise)) return gap >= 0 ? ['right', 'left'] : ['left', 'right'];
  return rise >= 0 ? ['bottom', 'top'] : ['top', 'bottom'];
}

/** Levels per row of the grid, for `levels` distinct levels. */
export function flowWrapWidth(levels: number): number {
  return levels <= FLOW_WRAP_LEVELS
    ? levels
    : Math.max(FLOW_WRAP_LEVELS, Math.ceil(Math.sqrt(levels * 1.6)));
}

/** Lays a flow definition out; throws `NO_NODES_MESSAGE` when it declares no node. */
export function layoutFlow(definition: string): FlowLayout {
  const parsed = parseFlow(definition);
  const count = parsed.nodes.length;
  if (count === 0) throw new Error(NO_NODES_MESSAGE);
  const index = new Map<string, number>();
  parsed.nodes.forEach((node, i) => index.set(node.id, i));
  const source = Int32Array.from(parsed.edges, (e) => index.get(e.source)!);
  const target = Int32Array.from(parsed.edges, (e) => index.get(e.target)!);
  const graph = buildGraph(count, source, target);

  const { level, order } = firstLevels(graph);
  // The roots lead the search order; the first node stands in when there is none.
  const roots: number[] = [];
  for (const u of order) if (level[u] === 0) roots.push(u);
  const back = backEdges(graph, roots.length ? roots : [0]);
  relaxLevels(graph, back, level);

  const byLevel = new Map<number, number[]>();
  for (const u of order) {
    const members = byLevel.get(level[u]);
    if (members) members.push(u);
    else byLevel.set(level[u], [u]);
  }
  const wrap = flowWrapWidth(byLevel.size);
  const widths = parsed.nodes.map((node) => flowNodeWidth(node.label));
  let widest = 0;
  for (const w of widths) widest = Math.max(widest, w);
  const pitch = widest + FLOW_COLUMN_GAP;

  const nodes = new Array<FlowLayoutNode>(count);
  for (const [value, members] of byLevel) {
    const row = Math.floor(value / wrap);
    const column = value % wrap;
    const x = (row % 2 === 0 ? column : wrap - 1 - column) * pitch;
    const n = members.length;
    members.forEach((u, i) => {
      const { id, label } = parsed.nodes[u];
      nodes[u] = {
        id,
        type: 'processFlowNode',
        position: {
          x,
          y: row * FLOW_ROW_PITCH + i * FLOW_LEVEL_SPACING - ((n - 1) * FLOW_LEVEL_SPACING) / 2,
        },
        width: Math.round(widths[u]),
        height: Math.round(flowNodeHeight(label)),
        data: { label, isActive: false, isDone: false },
      };
    });
  }

  const edges: FlowLayoutEdge[] = [];
  const kept = new Set<string>();
  parsed.edges.forEach((edge, k) => {
    // Ids hold no ">" (flowNodeId keeps letters, digits, "_" and "-").
    const pair = `${edge.source}>${edge.target}`;
    if (kept.has(pair)) return;
    kept.add(pair);
    const from = nodes[source[k]];
    const to = nodes[target[k]];
    const [sourceHandle, targetHandle] = flowEdgeSides(
      { x: from.position.x, y: from.position.y, width: from.width },
      to.position,
    );
    const isBackEdge = back[k] === 1;
    // Built in one shape, the label added after: a spread inside the literal
    // makes every edge an object of its own kind, several times slower.
    const laid: FlowLayoutEdge = {
      id: `e${edges.length}-${edge.source}-${edge.target}`,
      source: edge.source,
      target: edge.target,
      sourceHandle,
      targetHandle,
      type: 'smoothstep',
      animated: false,
      data: { isBackEdge },
      className: isBackEdge ? 'flow-edge flow-edge--back' : 'flow-edge',
    };
    if (edge.label) laid.label = edge.label;
    edges.push(laid);
  });

  return { nodes, edges, playOrder: order.map((u) => parsed.nodes[u].id) };
}
export type FlowResult = { layout: FlowLayout } | { error: string };

/** Lays a definition out, turning a failure into the message the block shows. */
export function tryLayoutFlow(definition: string): FlowResult {
  try {
    return { layout: layoutFlow(definition) };
  } catch (error) {
    return {
      error:
        error instanceof Error && error.message
          ? error.message
          : 'Unable to parse flow definition.',
    };
  }
}
