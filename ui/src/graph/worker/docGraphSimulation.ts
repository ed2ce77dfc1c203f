// The force model of the document graph, set up without any worker or timer
// around it, so that tests drive it step by step.

import {
  forceCenter,
  forceCollide,
  forceLink,
  forceManyBody,
  forceSimulation,
  forceX,
  forceY,
  type Simulation,
  type SimulationLinkDatum,
  type SimulationNodeDatum,
} from 'd3-force';

/** The layout's tuning; one record so that the tests can hold it against the model. */
export const SIMULATION = Object.freeze({
  INITIAL_SPREAD: 0.14,
  LINK_DISTANCE: 28,
  LINK_STRENGTH: 1,
  CHARGE_STRENGTH: -60,
  COLLIDE_RADIUS: 11,
  CENTER_STRENGTH: 0.035,
  ALPHA_DECAY: 0.024,
  VELOCITY_DECAY: 0.42,
});

/** Alpha at which the layout counts as cooled. */
export const ALPHA_MIN = 0.001;

export interface LayoutNodeInput {
  id: string;
  linkCount: number;
}

export interface LayoutLinkInput {
  source: string;
  target: string;
}

export interface LayoutNode extends SimulationNodeDatum, LayoutNodeInput {
  x: number;
  y: number;
}

export type LayoutLink = SimulationLinkDatum<LayoutNode>;

export type LayoutSimulation = Simulation<LayoutNode, LayoutLink>;

const LCG_A = 1664525;
const LCG_C = 1013904223;
const LCG_M = 4294967296;

/**
 * The random source d3-force separates coincident nodes with, from state 1
 * as the library's own default, so that this part of a layout repeats.
 */
export function jitterSource(): () => number {
  let state = 1;
  return () => (state = (LCG_A * state + LCG_C) % LCG_M) / LCG_M;
}

/** Copies of the nodes scattered around the origin over a share of the canvas. */
export function scatterNodes(
  nodes: readonly LayoutNodeInput[],
  width: number,
  height: number,
  random: () => number = Math.random,
): LayoutNode[] {
  const spreadX = width * SIMULATION.INITIAL_SPREAD;
  const spreadY = height * SIMULATION.INITIAL_SPREAD;
  return nodes.map(({ id, linkCount }) => ({
    id,
    linkCount,
    x: (random() - 0.5) * spreadX,
    y: (random() - 0.5) * spreadY,
  }));
}

/**
 * A stopped simulation over `nodes` with the graph's forces; the caller
 * advances it with `tick()`. The library's own timer never runs.
 */
export function createSimulation(
  nodes: LayoutNode[],
  links: readonly LayoutLinkInput[],
): LayoutSimulation {
  const linkData: LayoutLink[] = links.map(({ source, target }) => ({ source, target }));
  return forceSimulation<LayoutNode, LayoutLink>()
    .stop()
    .randomSource(jitterSource())
    .alpha(1)
    .alphaMin(ALPHA_MIN)
    .alphaTarget(0)
    .alphaDecay(SIMULATION.ALPHA_DECAY)
    .velocityDecay(SIMULATION.VELOCITY_DECAY)
    .nodes(nodes)
    .force(
      'link',
      forceLink<LayoutNode, LayoutLink>(linkData)
        .id((node) => node.id)
        .distance(SIMULATION.LINK_DISTANCE)
        .strength(SIMULATION.LINK_STRENGTH)
        .iterations(1),
    )
    .force('charge', forceManyBody<LayoutNode>().strength(SIMULATION.CHARGE_STRENGTH))
    .force('center', forceCenter<LayoutNode>(0, 0).strength(1))
    .force('x', forceX<LayoutNode>(0).strength(SIMULATION.CENTER_STRENGTH))
    .force('y', forceY<LayoutNode>(0).strength(SIMULATION.CENTER_STRENGTH))
    .force(
      'collide',
      forceCollide<LayoutNode>(SIMULATION.COLLIDE_RADIUS).strength(1).iterations(1),
    );
}

/** x0, y0, x1, y1, … in node order, in a fresh array that can be transferred. */
export function positionsOf(nodes: readonly LayoutNode[]): Float32Array {
  const out = new Float32Array(nodes.length * 2);
  for (let i = 0; i < nodes.length; i++) {
    out[2 * i] = nodes[i].x;
    out[2 * i + 1] = nodes[i].y;
  }
  return out;
}
