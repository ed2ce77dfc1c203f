// The layout worker's message switch: one simulation, stepped once per turn
// with a pause between turns so the page gets about one update per frame and
// the worker's queue is read between steps.

import {
  createSimulation,
  positionsOf,
  scatterNodes,
  type LayoutLinkInput,
  type LayoutNode,
  type LayoutNodeInput,
  type LayoutSimulation,
} from './docGraphSimulation';

export interface LayoutInit {
  nodeList: LayoutNodeInput[];
  linkList: LayoutLinkInput[];
  width: number;
  height: number;
}

/** What the page sends. */
export type LayoutRequest =
  | { type: 'init'; data: LayoutInit }
  | { type: 'reheat'; data?: undefined }
  | { type: 'stop'; data?: undefined }
  | { type: 'pin'; data: { id: string; x: number; y: number } }
  | { type: 'unpin'; data: { id: string } };

/** What the worker answers. */
export type LayoutReply = { type: 'tick'; positions: Float32Array } | { type: 'end' };

export const STEP_PAUSE_MS = 16;
const REHEAT_ALPHA = 0.5;
const PIN_ALPHA = 0.3;

export interface LayoutEnvironment {
  post(message: LayoutReply, transfer: Transferable[]): void;
  schedule(turn: () => void, ms: number): void;
  random?: () => number;
}

/** A handler for the page's messages that steps and reports through `env`. */
export function createLayoutHandler(env: LayoutEnvironment): (message: LayoutRequest) => void {
  let simulation: LayoutSimulation | null = null;
  let nodes: LayoutNode[] = [];
  let byId = new Map<string, LayoutNode>();
  let running = false;
  // A turn is scheduled or under way; at most one chain of turns exists.
  let looping = false;

  const turn = () => {
    if (!running || !simulation) {
      looping = false;
      return;
    }
    simulation.tick();
    const positions = positionsOf(nodes);
    env.post({ type: 'tick', positions }, [positions.buffer]);
    if (simulation.alpha() > simulation.alphaMin()) {
      env.schedule(turn, STEP_PAUSE_MS);
    } else {
      running = false;
      looping = false;
      env.post({ type: 'end' }, []);
    }
  };

  const run = () => {
    running = true;
    if (looping) return;
    looping = true;
    turn();
  };

  return (message) => {
    switch (message.type) {
      case 'init': {
        const { nodeList, linkList, width, height } = message.data;
        nodes = scatterNodes(nodeList, width, height, env.random);
        byId = new Map(nodes.map((node) => [node.id, node]));
        simulation?.stop();
        simulation = createSimulation(nodes, linkList);
        run();
        break;
      }
      case 'reheat':
        if (!simulation) break;
        simulation.alpha(REHEAT_ALPHA);
        run();
        break;
      case 'stop':
        running = false;
        break;
      case 'pin': {
        const node = byId.get(message.data.id);
        if (node) {
          node.fx = message.data.x;
          node.fy = message.data.y;
        }
        if (simulation && !running) {
          simulation.alpha(PIN_ALPHA);
          run();
        }
        break;
      }
      case 'unpin': {
        const node = byId.get(message.data.id);
        if (node) {
          node.fx = null;
          node.fy = null;
        }
        break;
      }
    }
  };
}
