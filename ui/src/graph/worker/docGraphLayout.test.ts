import { forceSimulation } from 'd3-force';
import { describe, expect, it } from 'vitest';
import {
  createLayoutHandler,
  STEP_PAUSE_MS,
  type LayoutReply,
  type LayoutRequest,
} from './docGraphLayout';
import {
  ALPHA_MIN,
  createSimulation,
  jitterSource,
  scatterNodes,
  SIMULATION,
  type LayoutNode,
} from './docGraphSimulation';

/** A handler whose turns run only when the test says so. */
function harness() {
  const replies: { message: LayoutReply; transfer: Transferable[] }[] = [];
  let pending: (() => void)[] = [];
  const pauses: number[] = [];
  const handle = createLayoutHandler({
    post: (message, transfer) => replies.push({ message, transfer }),
    schedule: (turn, ms) => {
      pauses.push(ms);
      pending.push(turn);
    },
    random: () => 0.75,
  });
  const runTurns = (limit = 10_000) => {
    for (let i = 0; i < limit && pending.length; i++) {
      const turns = pending;
      pending = [];
      for (const turn of turns) turn();
    }
  };
  const ticks = () => replies.filter((r) => r.message.type === 'tick');
  const ends = () => replies.filter((r) => r.message.type === 'end').length;
  const send = (m: LayoutRequest) => handle(m);
  return { replies, pauses, send, runTurns, ticks, ends, pendingCount: () => pending.length };
}

const init = (ids: string[], links: [string, string][] = []): LayoutRequest => ({
  type: 'init',
  data: {
    nodeList: ids.map((id) => ({ id, linkCount: links.filter((l) => l.includes(id)).length })),
    linkList: links.map(([source, target]) => ({ source, target })),
    width: 1000,
    height: 500,
  },
});

describe('the simulation set-up', () => {
  it('holds the specified parameters', () => {
    expect(SIMULATION).toEqual({
      INITIAL_SPREAD: 0.14,
      LINK_DISTANCE: 28,
      LINK_STRENGTH: 1,
      CHARGE_STRENGTH: -60,
      COLLIDE_RADIUS: 11,
      CENTER_STRENGTH: 0.035,
      ALPHA_DECAY: 0.024,
      VELOCITY_DECAY: 0.42,
    });
    const nodes = scatterNodes(
      [
        { id: 'a', linkCount: 1 },
        { id: 'b', linkCount: 1 },
      ],
      100,
      100,
    );
    const sim = createSimulation(nodes, [{ source: 'a', target: 'b' }]);
    expect(sim.alpha()).toBe(1);
    expect(sim.alphaMin()).toBe(ALPHA_MIN);
    expect(sim.alphaTarget()).toBe(0);
    expect(sim.alphaDecay()).toBe(0.024);
    // The library reports the share lost; velocities keep 0.58 of themselves.
    expect(sim.velocityDecay()).toBeCloseTo(0.42);
    for (const name of ['link', 'charge', 'center', 'x', 'y', 'collide']) {
      expect(sim.force(name), name).toBeTruthy();
    }
  });

  it('jitters with d3-force’s own sequence, the same for every simulation', () => {
    const lcg = jitterSource();
    const first = [lcg(), lcg(), lcg()];
    // state₁ = (1664525 × 1 + 1013904223) mod 2³²
    expect(first[0]).toBe(1015568748 / 4294967296);
    expect(first[1]).toBe(((1664525 * 1015568748 + 1013904223) % 4294967296) / 4294967296);
    const again = jitterSource();
    expect([again(), again(), again()]).toEqual(first);
    // The library's default source gives the same numbers.
    const library = forceSimulation().stop().randomSource();
    expect([library(), library(), library()]).toEqual(first);
  });

  it('scatters around the origin over 14 % of the canvas', () => {
    const [low, high] = scatterNodes(
      [
        { id: 'low', linkCount: 0 },
        { id: 'high', linkCount: 2 },
      ],
      1000,
      500,
      (() => {
        const values = [0, 0, 1, 1];
        return () => values.shift()!;
      })(),
    );
    expect(low).toMatchObject({ id: 'low', linkCount: 0, x: -70, y: -35 });
    expect(high).toMatchObject({ id: 'high', linkCount: 2, x: 70, y: 35 });
  });

  it('lays coincident nodes apart the same way each time', () => {
    const run = () => {
      const nodes: LayoutNode[] = ['a', 'b', 'c'].map((id) => ({ id, linkCount: 0, x: 0, y: 0 }));
      const sim = createSimulation(nodes, []);
      sim.tick(5);
      return nodes.map((n) => [n.x, n.y]);
    };
    const first = run();
    expect(first).toEqual(run());
    expect(new Set(first.map((p) => p.join())).size).toBe(3);
  });
});

describe('the worker’s message switch', () => {
  it('steps an empty graph until cool: 285 empty ticks, then one end', () => {
    const h = harness();
    h.send(init([]));
    h.runTurns();
    expect(h.ticks()).toHaveLength(285);
    expect(
      h.ticks().every((t) => (t.message as { positions: Float32Array }).positions.length === 0),
    ).toBe(true);
    expect(h.ends()).toBe(1);
    expect(h.replies.at(-1)!.message.type).toBe('end');
    expect(new Set(h.pauses)).toEqual(new Set([STEP_PAUSE_MS]));
  });

  it('hands each tick’s buffer over for transfer', () => {
    const h = harness();
    h.send(init(['a', 'b'], [['a', 'b']]));
    const [first] = h.ticks();
    const positions = (first.message as { positions: Float32Array }).positions;
    expect(positions).toBeInstanceOf(Float32Array);
    expect(positions).toHaveLength(4);
    expect(first.transfer).toEqual([positions.buffer]);
  });

  it('a second init while stepping replaces the layout without a second loop', () => {
    const h = harness();
    h.send(init(['a', 'b'], [['a', 'b']]));
    h.runTurns(10);
    h.send(init(['x', 'y', 'z']));
    expect(h.pendingCount()).toBe(1);
    const before = h.ticks().length;
    h.runTurns();
    const after = h.ticks().slice(before);
    // The loop carried on with the new simulation from alpha 1.
    expect(after).toHaveLength(285);
    expect((after[0].message as { positions: Float32Array }).positions).toHaveLength(6);
    expect(h.ends()).toBe(1);
  });

  it.each([
    ['pin after end resumes for 235 steps', { type: 'pin', data: { id: 'a', x: 50, y: 60 } }, 235],
    ['pin of an unknown id resumes too', { type: 'pin', data: { id: 'nope', x: 1, y: 1 } }, 235],
    ['reheat resumes for 256 steps', { type: 'reheat' }, 256],
    ['unpin does not resume', { type: 'unpin', data: { id: 'a' } }, 0],
  ] as [string, LayoutRequest, number][])('%s', (_, message, steps) => {
    const h = harness();
    h.send(init(['a', 'b'], [['a', 'b']]));
    h.runTurns();
    const before = h.ticks().length;
    h.send(message);
    h.runTurns();
    expect(h.ticks().length - before).toBe(steps);
    expect(h.ends()).toBe(steps ? 2 : 1);
  });

  it('a pinned node stays put; unpinned it stays where released until stepping moves it', () => {
    const h = harness();
    h.send(
      init(
        ['a', 'b', 'c'],
        [
          ['a', 'b'],
          ['b', 'c'],
        ],
      ),
    );
    h.runTurns();
    h.send({ type: 'pin', data: { id: 'b', x: 500, y: -400 } });
    h.runTurns();
    const last = () => (h.ticks().at(-1)!.message as { positions: Float32Array }).positions;
    expect([last()[2], last()[3]]).toEqual([500, -400]);
    h.send({ type: 'unpin', data: { id: 'b' } });
    expect(h.pendingCount()).toBe(0);
    h.send({ type: 'reheat' });
    h.runTurns();
    expect(last()[2]).not.toBe(500);
  });

  it('stop ends the loop at its next turn without an end; pin starts it again', () => {
    const h = harness();
    h.send(init(['a', 'b'], [['a', 'b']]));
    h.runTurns(5);
    h.send({ type: 'stop' });
    const stoppedAt = h.ticks().length;
    h.runTurns();
    expect(h.ticks().length).toBe(stoppedAt);
    expect(h.ends()).toBe(0);
    h.send({ type: 'pin', data: { id: 'a', x: 0, y: 0 } });
    h.runTurns();
    expect(h.ends()).toBe(1);
  });

  it('messages before any init change nothing', () => {
    const h = harness();
    h.send({ type: 'reheat' });
    h.send({ type: 'pin', data: { id: 'a', x: 0, y: 0 } });
    h.send({ type: 'unpin', data: { id: 'a' } });
    expect(h.replies).toEqual([]);
    expect(h.pendingCount()).toBe(0);
  });
});
