// The three-way merge of unsaved edits with a version another program
// wrote: the version the edits started from (base), the edits (mine) and
// the disk's text (theirs), line by line.

import { diff3Merge } from 'node-diff3';
import { diffSequences, numberTexts } from './sequence';
import type { Merge, MergeHunk } from './merged';
import { lineEndingOf, splitLines, toLf } from './text';

export type { Merge, MergeHunk } from './merged';

/**
 * Changes of one side to lines the other left alone merge by themselves;
 * changes of both sides to the same or touching lines are conflicts, unless
 * both made the same change.
 */
export function mergeThree(base: string, mine: string, theirs: string): Merge {
  const [o, a, b] = [base, mine, theirs].map((t) => splitLines(toLf(t)));
  const hunks: MergeHunk[] = [];
  let conflicts = 0;
  const ok = (lines: string[]) => {
    if (lines.length === 0) return;
    const last = hunks[hunks.length - 1];
    if (last?.kind === 'ok') last.lines.push(...lines);
    else hunks.push({ kind: 'ok', lines: [...lines] });
  };
  const mergeStretch = (os: string[], as: string[], bs: string[]) => {
    if (sameLines(as, os) || sameLines(as, bs)) return ok(bs);
    if (sameLines(bs, os)) return ok(as);
    for (const region of diff3Merge(as, os, bs, { excludeFalseConflicts: true })) {
      if (region.ok) ok(region.ok);
      else if (region.conflict) {
        conflicts++;
        const { a: mineLines, o: baseLines, b: theirLines } = region.conflict;
        hunks.push({ kind: 'conflict', base: baseLines, mine: mineLines, theirs: theirLines });
      }
    }
  };
  // The base's lines that both sides kept cut the texts into stretches that
  // merge alone: the library's merge costs too much on a whole document
  // (its common-subsequence search grows fast with repeated lines), and
  // runs only on the short stretches that both sides changed.
  const [ids, idsA, idsB] = numberTexts(o, a, b);
  const keptA = keptLines(ids, idsA);
  const keptB = keptLines(ids, idsB);
  let po = 0;
  let pa = 0;
  let pb = 0;
  for (let k = 0; k < o.length; k++) {
    if (keptA[k] < 0 || keptB[k] < 0) continue;
    mergeStretch(o.slice(po, k), a.slice(pa, keptA[k]), b.slice(pb, keptB[k]));
    ok([o[k]]);
    po = k + 1;
    pa = keptA[k] + 1;
    pb = keptB[k] + 1;
  }
  mergeStretch(o.slice(po), a.slice(pa), b.slice(pb));
  const lineEnding = lineEndingOf(theirs) ?? lineEndingOf(mine) ?? lineEndingOf(base) ?? '\n';
  const ends = (t: string) => t.endsWith('\n') || t.endsWith('\r');
  // A side that changed the final line break wins it, as for any other change.
  const finalNewline = ends(theirs) !== ends(base) ? ends(theirs) : ends(mine);
  return { hunks, conflicts, lineEnding, finalNewline };
}

function sameLines(x: readonly string[], y: readonly string[]): boolean {
  return x.length === y.length && x.every((line, i) => line === y[i]);
}

/** For each base line, its index on the other side when the diff kept it, else -1. */
function keptLines(base: readonly number[], side: readonly number[]): Int32Array {
  const kept = new Int32Array(base.length).fill(-1);
  let i = 0;
  let j = 0;
  for (const { kind, count } of diffSequences(base, side)) {
    if (kind === 'same') for (let n = 0; n < count; n++) kept[i++] = j++;
    else if (kind === 'removed') i += count;
    else j += count;
  }
  return kept;
}
