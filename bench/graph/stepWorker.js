// Runs in a worker of the app's web view (bundled by step.mjs): the layout
// worker's own turn (docGraphLayout's handler: one simulation step, the
// positions array, the transfer to the page) against a bare d3-force
// simulation with the same forces stepped with tick(), on the same graph
// from the same start, so both take the same path. The two alternate step by
// step (which goes first swaps each step), so that whatever else the machine
// does falls on both alike.
import {
  forceCenter,
  forceCollide,
  forceLink,
  forceManyBody,
  forceSimulation,
  forceX,
  forceY,
} from "d3-force";

import { createLayoutHandler } from "../../ui/src/graph/worker/docGraphLayout";
import { scatterNodes, SIMULATION } from "../../ui/src/graph/worker/docGraphSimulation";

function lcg(seed) {
  let s = seed >>> 0;
  return () => (s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32;
}

function bare(nodeList, linkList) {
  const nodes = nodeList.map(({ id, linkCount, x, y }) => ({ id, linkCount, x, y }));
  const P = SIMULATION;
  const sim = forceSimulation(nodes)
    .stop()
    .alphaMin(0.001)
    .alphaDecay(P.ALPHA_DECAY)
    .velocityDecay(P.VELOCITY_DECAY)
    .force(
      "link",
      forceLink(linkList.map(({ source, target }) => ({ source, target })))
        .id((n) => n.id)
        .distance(P.LINK_DISTANCE)
        .strength(P.LINK_STRENGTH),
    )
    .force("charge", forceManyBody().strength(P.CHARGE_STRENGTH))
    .force("center", forceCenter(0, 0))
    .force("x", forceX(0).strength(P.CENTER_STRENGTH))
    .force("y", forceY(0).strength(P.CENTER_STRENGTH))
    .force("collide", forceCollide(P.COLLIDE_RADIUS));
  return { sim, nodes };
}

self.onmessage = ({ data: { nodeList, linkList, width, height } }) => {
  // The handler scatters with this source; the bare simulation starts
  // where it did.
  const start = scatterNodes(nodeList, width, height, lcg(7));
  let pending = null;
  // One node's x as the handler posted it, read before the buffer goes.
  let probe = 0;
  let probed = NaN;
  const handle = createLayoutHandler({
    post: (message, transfer) => {
      if (message.type === "tick" && message.positions.length) probed = message.positions[2 * probe];
      self.postMessage(message, transfer);
    },
    schedule: (turn) => (pending = turn),
    random: lcg(7),
  });
  const t0 = performance.now();
  handle({ type: "init", data: { nodeList, linkList, width, height } });
  const oursFirst = performance.now() - t0;
  const t1 = performance.now();
  const { sim, nodes } = bare(start, linkList);
  sim.tick();
  const bareFirst = performance.now() - t1;

  const ours = [];
  const plain = [];
  let checked = 0;
  for (let step = 0; pending; step++) {
    probe = step % nodes.length;
    const turn = pending;
    pending = null;
    const runOurs = () => {
      const a = performance.now();
      turn();
      ours.push(performance.now() - a);
    };
    const runBare = () => {
      const a = performance.now();
      sim.tick();
      plain.push(performance.now() - a);
    };
    if (step % 2) {
      runBare();
      runOurs();
    } else {
      runOurs();
      runBare();
    }
    // The same path: positions agree (to float precision) at every step.
    if (nodes.length) {
      const x = nodes[probe].x;
      if (!(Math.abs(probed - x) <= 1e-2 * (1 + Math.abs(x)))) {
        self.postMessage({ type: "result", error: `the two layouts parted at step ${step + 2}` });
        return;
      }
      checked++;
    }
  }
  self.postMessage({ type: "result", ours, plain, oursFirst, bareFirst, checked });
};
