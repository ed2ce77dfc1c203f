// A three-way merge's result and the text it makes once its conflicts are
// settled: what the page needs of a merge, without the merge itself (which
// runs in the worker).

import { withLineEnding, type LineEnding } from './text';

export type MergeHunk =
  | { kind: 'ok'; lines: string[] }
  | { kind: 'conflict'; base: string[]; mine: string[]; theirs: string[] };

export interface Merge {
  hunks: MergeHunk[];
  /** The number of conflict hunks: 0 when the changes merged by themselves. */
  conflicts: number;
  /** The ending the merged text is written with: the document's own. */
  lineEnding: LineEnding;
  /** Whether the texts ended with a line break (the merged text does when the disk's does). */
  finalNewline: boolean;
}

/** How a conflict is settled: one side's lines, or mine followed by theirs. */
export type Choice = 'mine' | 'theirs' | 'both';

/**
 * The merged text, each conflict settled by its choice (in order); a conflict
 * without one keeps my lines.
 */
export function mergedText(merge: Merge, choices: readonly (Choice | undefined)[] = []): string {
  const lines: string[] = [];
  let c = 0;
  for (const hunk of merge.hunks) {
    if (hunk.kind === 'ok') {
      lines.push(...hunk.lines);
      continue;
    }
    const choice = choices[c++] ?? 'mine';
    if (choice !== 'theirs') lines.push(...hunk.mine);
    if (choice !== 'mine') lines.push(...hunk.theirs);
  }
  if (lines.length === 0) return '';
  const lf = lines.join('\n') + (merge.finalNewline ? '\n' : '');
  return withLineEnding(lf, merge.lineEnding);
}
