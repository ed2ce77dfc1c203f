import { describe, expect, it } from 'vitest';
import {
  NO_NODES_MESSAGE,
  flowEdgeSides,
  flowNodeHeight,
  flowNodeWidth,
  flowWrapWidth,
  layoutFlow,
  type FlowLayout,
} from './layout';
import { parseFlow } from './parse';

const chars = (n: number) => 'x'.repeat(n);

describe('node size estimates', () => {
  it.each([
    // width = min(220, max(110, n × 7.4 + 32)); lines = max(1, ceil((n × 7.4 + 32) / 188))
    [0, 110, 40],
    [1, 110, 40],
    [10, 110, 40],
    [11, 113.4, 40],
    [21, 187.4, 40],
    [22, 194.8, 58],
    [25, 217, 58],
    [26, 220, 58],
    [46, 220, 58],
    [47, 220, 76],
    [1000, 220, 22 + 40 * 18],
  ])('a label of %i characters: %f × %i', (n, width, height) => {
    expect(flowNodeWidth(chars(n))).toBeCloseTo(width, 9);
    expect(flowNodeHeight(chars(n))).toBe(height);
  });
});

describe('grid wrap width', () => {
  it.each([
    [1, 1],
    [4, 4],
    [5, 4], // ceil(√8) = 3, at least 4
    [10, 4], // ceil(√16) = 4
    [11, 5], // ceil(√17.6) = 5
    [100, 13], // ceil(√160) = 13
  ])('%i levels → %i per row', (levels, wrap) => {
    expect(flowWrapWidth(levels)).toBe(wrap);
  });
});

describe('edge sides', () => {
  const box = (x: number, y: number) => ({ x, y, width: 110 });
  it.each([
    ['to the right', box(0, 0), box(180, 0), ['right', 'left']],
    ['to the left', box(360, 0), box(0, 0), ['left', 'right']],
    ['down, more than across', box(0, 0), box(0, 200), ['bottom', 'top']],
    ['up, more than across', box(0, 200), box(0, 0), ['top', 'bottom']],
    // |gap| = |rise|: across wins.
    ['as far down as across', box(0, 0), box(160, 50), ['right', 'left']],
    ['a self-loop', box(0, 0), box(0, 0), ['left', 'right']],
  ])('%s', (_, source, target, sides) => {
    expect(flowEdgeSides(source, target)).toEqual(sides);
  });
});

/** node id → [x, y] */
const places = (layout: FlowLayout) =>
  Object.fromEntries(layout.nodes.map((n) => [n.id, [n.position.x, n.position.y]]));
const arrows = (layout: FlowLayout) =>
  layout.edges.map(
    (e) =>
      `${e.id} ${e.sourceHandle}→${e.targetHandle}${e.data.isBackEdge ? ' back' : ''}${e.label ? ` |${e.label}|` : ''}`,
  );

// The column pitch of flows whose labels are all short: 110 + 70.
const P = 180;

describe('layoutFlow', () => {
  it('lays a chain out in one row, left to right', () => {
    const layout = layoutFlow('A --> B --> C');
    expect(places(layout)).toEqual({ A: [0, 0], B: [P, 0], C: [2 * P, 0] });
    expect(layout.playOrder).toEqual(['A', 'B', 'C']);
    expect(arrows(layout)).toEqual(['e0-A-B right→left', 'e1-B-C right→left']);
    expect(layout.nodes[0]).toEqual({
      id: 'A',
      type: 'processFlowNode',
      position: { x: 0, y: 0 },
      width: 110,
      height: 40,
      data: { label: 'A', isActive: false, isDone: false },
    });
    expect(layout.edges[0]).toEqual({
      id: 'e0-A-B',
      source: 'A',
      target: 'B',
      sourceHandle: 'right',
      targetHandle: 'left',
      type: 'smoothstep',
      animated: false,
      data: { isBackEdge: false },
      className: 'flow-edge',
    });
  });

  it('snakes past four levels: the second row runs right to left', () => {
    const layout = layoutFlow('A --> B --> C --> D --> E');
    expect(places(layout)).toEqual({
      A: [0, 0],
      B: [P, 0],
      C: [2 * P, 0],
      D: [3 * P, 0],
      E: [3 * P, 200],
    });
    expect(arrows(layout).at(-1)).toBe('e3-D-E bottom→top');
  });

  it('snakes a long chain over rows of ceil(√(levels × 1.6))', () => {
    // 12 levels: 5 per row; rows 0 and 2 left to right, row 1 right to left.
    const names = Array.from({ length: 12 }, (_, i) => `N${i}`);
    const layout = layoutFlow(names.join(' --> '));
    const at = places(layout);
    expect(names.map((n) => at[n])).toEqual([
      [0, 0],
      [P, 0],
      [2 * P, 0],
      [3 * P, 0],
      [4 * P, 0],
      [4 * P, 200],
      [3 * P, 200],
      [2 * P, 200],
      [P, 200],
      [0, 200],
      [0, 400],
      [P, 400],
    ]);
    const sides = layout.edges.map((e) => `${e.sourceHandle}→${e.targetHandle}`);
    expect(sides[4]).toBe('bottom→top'); // N4 → N5, down the right end
    expect(sides[5]).toBe('left→right'); // N5 → N6, leftwards
    expect(sides[9]).toBe('bottom→top'); // N9 → N10, down the left end
  });

  it('marks an arrow back to an earlier node, and keeps the levels', () => {
    const layout = layoutFlow('A --> B\nB --> A');
    expect(places(layout)).toEqual({ A: [0, 0], B: [P, 0] });
    expect(arrows(layout)).toEqual(['e0-A-B right→left', 'e1-B-A left→right back']);
    expect(layout.edges[1].className).toBe('flow-edge flow-edge--back');
    expect(layout.playOrder).toEqual(['A', 'B']);
  });

  it('declares one node with a self-loop for Start[Begin here] --> Start', () => {
    const layout = layoutFlow('Start[Begin here] --> Start');
    expect(layout.nodes.map((n) => [n.id, n.data.label])).toEqual([['Start', 'Begin here']]);
    expect(arrows(layout)).toEqual(['e0-Start-Start left→right back']);
  });

  it('keeps one edge of a pair, with the first label', () => {
    const layout = layoutFlow('A -->|first| B\nA -->|second| B\nA --> B\nB --> C');
    expect(arrows(layout)).toEqual(['e0-A-B right→left |first|', 'e1-B-C right→left']);
  });

  it('leaves the label out when the arrow has none', () => {
    const [yes, plain, empty] = layoutFlow('A -->|yes| B --> C -->|| D').edges;
    expect(yes.label).toBe('yes');
    expect('label' in plain).toBe(false);
    expect('label' in empty).toBe(false);
  });

  it('starts from the first node when every node lies on a cycle', () => {
    const layout = layoutFlow('B --> C\nC --> A\nA --> B');
    expect(layout.playOrder).toEqual(['B', 'C', 'A']);
    expect(places(layout)).toEqual({ B: [0, 0], C: [P, 0], A: [2 * P, 0] });
    expect(arrows(layout)).toEqual([
      'e0-B-C right→left',
      'e1-C-A right→left',
      'e2-A-B left→right back',
    ]);
  });

  it('gives parts that are only cycles the next levels, in registration order', () => {
    const layout = layoutFlow('A --> B\nC --> D\nD --> C');
    // A 0, B 1; C and D unreached: 2 and 3; D → C is the back edge.
    expect(layout.playOrder).toEqual(['A', 'B', 'C', 'D']);
    expect(places(layout)).toEqual({ A: [0, 0], B: [P, 0], C: [2 * P, 0], D: [3 * P, 0] });
    expect(arrows(layout)).toEqual([
      'e0-A-B right→left',
      'e1-C-D right→left',
      'e2-D-C left→right back',
    ]);
  });

  it('pushes a node down the longest path, leaving an empty cell for a skipped level', () => {
    // B and C are both first reached at level 1; C → B pushes B to 2.
    const layout = layoutFlow('A --> B\nA --> C\nC --> B');
    expect(places(layout)).toEqual({ A: [0, 0], C: [P, 0], B: [2 * P, 0] });
    // D, E and C lie on a cycle no root reaches: D 1, E 2, C 3 in registration
    // order; D → C → E pushes E to 4, and no node is left at level 2.
    const gap = layoutFlow('A\nD\nE\nD --> C\nC --> E\nE --> D');
    expect(places(gap)).toEqual({ A: [0, 0], D: [P, 0], C: [3 * P, 0], E: [3 * P, 200] });
    expect(arrows(gap)).toEqual([
      'e0-D-C right→left',
      'e1-C-E bottom→top',
      'e2-E-D left→right back',
    ]);
  });

  it('spreads the nodes of a level around the row, in search order', () => {
    const layout = layoutFlow('A --> B\nA --> C\nA --> D');
    expect(places(layout)).toEqual({ A: [0, 0], B: [P, -110], C: [P, 0], D: [P, 110] });
    expect(arrows(layout)).toEqual(['e0-A-B top→bottom', 'e1-A-C right→left', 'e2-A-D bottom→top']);
  });

  it('uses the widest node of any level for the column pitch', () => {
    const wide = 'A label long enough to reach the widest box';
    const layout = layoutFlow(`A --> B[${wide}] --> C`);
    const byId = Object.fromEntries(layout.nodes.map((n) => [n.id, n]));
    expect(byId.B.width).toBe(220);
    expect(byId.B.height).toBe(flowNodeHeight(wide));
    expect(byId.C.position.x).toBe(2 * (220 + 70));
  });

  it('fails on a definition without a node', () => {
    for (const definition of ['', '   \n\n', '# only\n# comments', '--> -->', '-->|a| -->|b|']) {
      expect(() => layoutFlow(definition), definition).toThrow(NO_NODES_MESSAGE);
    }
  });
});

/**
 * Levels as the algorithm states them, step by step: breadth-first levels,
 * a recursive depth-first search for back edges, and up to one relaxation
 * pass per node. The layout's linear passes must agree with it.
 */
function referenceLevels(definition: string): Map<string, number> {
  const { nodes, edges } = parseFlow(definition);
  const ids = nodes.map((n) => n.id);
  const incoming = new Map(ids.map((id) => [id, 0]));
  for (const e of edges) incoming.set(e.target, incoming.get(e.target)! + 1);
  let roots = ids.filter((id) => incoming.get(id) === 0);
  if (roots.length === 0) roots = [ids[0]];
  const level = new Map<string, number>();
  const queue = [...roots];
  for (const r of roots) level.set(r, 0);
  while (queue.length) {
    const u = queue.shift()!;
    for (const e of edges) {
      if (e.source === u && !level.has(e.target)) {
        level.set(e.target, level.get(u)! + 1);
        queue.push(e.target);
      }
    }
  }
  let max = Math.max(...level.values());
  for (const id of ids) if (!level.has(id)) level.set(id, ++max);
  const colour = new Map<string, number>();
  const back = new Set<number>();
  const visit = (u: string) => {
    colour.set(u, 1);
    edges.forEach((e, k) => {
      if (e.source !== u) return;
      if (colour.get(e.target) === 1) back.add(k);
      else if (!colour.has(e.target)) visit(e.target);
    });
    colour.set(u, 2);
  };
  for (const r of roots) if (!colour.has(r)) visit(r);
  for (const id of ids) if (!colour.has(id)) visit(id);
  for (let pass = 0; pass < ids.length; pass++) {
    let changed = false;
    edges.forEach((e, k) => {
      if (back.has(k)) return;
      if (level.get(e.target)! < level.get(e.source)! + 1) {
        level.set(e.target, level.get(e.source)! + 1);
        changed = true;
      }
    });
    if (!changed) break;
  }
  return level;
}

/** A small random generator with a seed, so that a failure repeats. */
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe('layoutFlow against the step-by-step algorithm', () => {
  it('places every node of 300 random flows where the stated levels put it', () => {
    const next = random(7);
    for (let run = 0; run < 300; run++) {
      const count = 1 + Math.floor(next() * 14);
      const lines: string[] = [];
      const edgeCount = Math.floor(next() * count * 2.5);
      for (let k = 0; k < edgeCount; k++) {
        const a = Math.floor(next() * count);
        const b = Math.floor(next() * count);
        lines.push(`N${a} --> N${b}`);
      }
      for (let u = 0; u < count; u++) if (next() < 0.3) lines.push(`N${u}`);
      const definition = lines.join('\n') || 'N0';
      const levels = referenceLevels(definition);
      const layout = layoutFlow(definition);
      const distinct = new Set(levels.values()).size;
      const wrap = flowWrapWidth(distinct);
      for (const node of layout.nodes) {
        const level = levels.get(node.id)!;
        const row = Math.floor(level / wrap);
        const column = row % 2 === 0 ? level % wrap : wrap - 1 - (level % wrap);
        expect(node.position.x, `${definition}\n${node.id}`).toBe(column * P);
        // y is the row's line, give or take the spread of the level's nodes.
        const members = [...levels.values()].filter((l) => l === level).length;
        expect(Math.abs(node.position.y - row * 200)).toBeLessThanOrEqual(
          ((members - 1) * 110) / 2,
        );
      }
    }
  });
});

describe('layoutFlow of large definitions', () => {
  it('lays out a chain of 20,000 nodes recorded backwards without deep recursion', () => {
    // Recorded last to first, each relaxation pass would move one level.
    const lines: string[] = [];
    for (let i = 19_999; i > 0; i--) lines.push(`N${i - 1} --> N${i}`);
    const layout = layoutFlow(lines.join('\n'));
    expect(layout.nodes).toHaveLength(20_000);
    expect(layout.playOrder[0]).toBe('N0');
    expect(layout.playOrder.at(-1)).toBe('N19999');
    // 20,000 levels, 179 per row: N19999 is on row 111, which runs right to left.
    const last = layout.nodes.find((n) => n.id === 'N19999')!;
    expect(last.position).toEqual({ x: (178 - (19_999 % 179)) * P, y: 111 * 200 });
  });

  it('keeps a 100 KB label whole', () => {
    const label = 'word '.repeat(20_000).trim();
    const [node] = layoutFlow(`Big[${label}]`).nodes;
    expect(node.data.label).toBe(label);
    expect(node.width).toBe(220);
    expect(node.height).toBe(flowNodeHeight(label));
  });
});
