// The diff of two sequences of numbers (lines or blocks, each numbered by
// its text), as the steps that turn the first into the second.
//
// Items found once in each side anchor the diff (their longest run in order
// is kept), and the library's Myers diff runs only on the short stretches
// between anchors: on a large document with changes spread over it, a
// single Myers diff costs a few hundred milliseconds, and repeated lines
// (blank lines, fences) would let it pair up lines that have nothing to do
// with each other.

import { diffArrays } from 'diff';

export type StepKind = 'same' | 'removed' | 'inserted';

export interface Step {
  kind: StepKind;
  count: number;
}

/** Numbers the texts of every side alike: equal texts, equal numbers. */
export function numberTexts(...sides: ReadonlyArray<readonly string[]>): number[][] {
  const ids = new Map<string, number>();
  const idOf = (text: string) => {
    let id = ids.get(text);
    if (id === undefined) ids.set(text, (id = ids.size));
    return id;
  };
  return sides.map((side) => side.map(idOf));
}

/** The steps from `a` to `b`; consecutive steps of one kind are joined. */
export function diffSequences(a: readonly number[], b: readonly number[]): Step[] {
  const steps: Step[] = [];
  let size = 0;
  for (const id of a) if (id >= size) size = id + 1;
  for (const id of b) if (id >= size) size = id + 1;
  const emit = (kind: StepKind, count: number) => {
    if (count <= 0) return;
    const last = steps[steps.length - 1];
    if (last?.kind === kind) last.count += count;
    else steps.push({ kind, count });
  };

  const diffRange = (a0: number, a1: number, b0: number, b1: number): void => {
    let head = 0;
    while (a0 + head < a1 && b0 + head < b1 && a[a0 + head] === b[b0 + head]) head++;
    a0 += head;
    b0 += head;
    let tail = 0;
    while (a1 - tail > a0 && b1 - tail > b0 && a[a1 - 1 - tail] === b[b1 - 1 - tail]) tail++;
    a1 -= tail;
    b1 -= tail;
    emit('same', head);
    if (a0 === a1 || b0 === b1) {
      emit('removed', a1 - a0);
      emit('inserted', b1 - b0);
    } else {
      const anchors = a1 - a0 + (b1 - b0) < SMALL ? [] : uniqueAnchors(size, a, a0, a1, b, b0, b1);
      if (anchors.length === 0) {
        myers(a0, a1, b0, b1);
      } else {
        let pa = a0;
        let pb = b0;
        for (const [i, j] of anchors) {
          diffRange(pa, i, pb, j);
          emit('same', 1);
          pa = i + 1;
          pb = j + 1;
        }
        diffRange(pa, a1, pb, b1);
      }
    }
    emit('same', tail);
  };

  const myers = (a0: number, a1: number, b0: number, b1: number) => {
    for (const change of diffArrays(a.slice(a0, a1), b.slice(b0, b1))) {
      const n = change.count ?? change.value.length;
      emit(change.added ? 'inserted' : change.removed ? 'removed' : 'same', n);
    }
  };

  diffRange(0, a.length, 0, b.length);
  return steps;
}

// Stretches shorter than this go to the Myers diff at once.
const SMALL = 64;

/**
 * The pairs (index in `a`, index in `b`) of the items found once in each
 * range, as the longest run of them in the same order on both sides.
 */
function uniqueAnchors(
  size: number,
  a: readonly number[],
  a0: number,
  a1: number,
  b: readonly number[],
  b0: number,
  b1: number,
): Array<[number, number]> {
  // For each item: its index plus one on that side, 0 when absent, -1 once seen twice.
  const inA = new Int32Array(size);
  const inB = new Int32Array(size);
  for (let i = a0; i < a1; i++) inA[a[i]] = inA[a[i]] === 0 ? i + 1 : -1;
  for (let j = b0; j < b1; j++) inB[b[j]] = inB[b[j]] === 0 ? j + 1 : -1;
  const pairs: Array<[number, number]> = [];
  for (let i = a0; i < a1; i++) {
    const j = inB[a[i]];
    if (j > 0 && inA[a[i]] > 0) pairs.push([i, j - 1]);
  }
  if (pairs.length === 0) return pairs;
  // Patience: the longest increasing run of the b indexes, in O(n log n).
  const tops: number[] = [];
  const previous = new Int32Array(pairs.length);
  for (let k = 0; k < pairs.length; k++) {
    const j = pairs[k][1];
    let lo = 0;
    let hi = tops.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (pairs[tops[mid]][1] < j) lo = mid + 1;
      else hi = mid;
    }
    previous[k] = lo > 0 ? tops[lo - 1] : -1;
    tops[lo] = k;
  }
  const run: Array<[number, number]> = [];
  for (let k = tops[tops.length - 1]; k >= 0; k = previous[k]) run.push(pairs[k]);
  return run.reverse();
}
