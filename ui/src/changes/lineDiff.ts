// The line diff of two texts: runs of kept, removed and inserted lines.

import { diffSequences, numberTexts } from './sequence';
import { splitLines, toLf } from './text';

export type LineRunKind = 'same' | 'removed' | 'inserted';

export interface LineRun {
  kind: LineRunKind;
  lines: string[];
}

/** The lines of `after` against those of `before`, line endings aside. */
export function diffLines(before: string, after: string): LineRun[] {
  return diffLineArrays(splitLines(toLf(before)), splitLines(toLf(after)));
}

export function diffLineArrays(a: readonly string[], b: readonly string[]): LineRun[] {
  const runs: LineRun[] = [];
  let atA = 0;
  let atB = 0;
  const [numsA, numsB] = numberTexts(a, b);
  for (const step of diffSequences(numsA, numsB)) {
    if (step.kind === 'inserted') {
      runs.push({ kind: 'inserted', lines: b.slice(atB, (atB += step.count)) });
    } else if (step.kind === 'removed') {
      runs.push({ kind: 'removed', lines: a.slice(atA, (atA += step.count)) });
    } else {
      runs.push({ kind: 'same', lines: b.slice(atB, (atB += step.count)) });
      atA += step.count;
    }
  }
  return runs;
}

/** The number of lines removed and inserted. */
export function countChanges(runs: readonly LineRun[]): { removed: number; inserted: number } {
  let removed = 0;
  let inserted = 0;
  for (const run of runs) {
    if (run.kind === 'removed') removed += run.lines.length;
    else if (run.kind === 'inserted') inserted += run.lines.length;
  }
  return { removed, inserted };
}
