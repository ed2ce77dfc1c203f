// Words changed within a block that was edited rather than replaced.

import { diffWordsWithSpace } from 'diff';
import { toLf } from './text';

export type WordPart = { kind: 'same' | 'removed' | 'inserted'; text: string };

/** The words of `after` against `before`, spaces and line breaks kept, line endings aside. */
export function diffWords(before: string, after: string): WordPart[] {
  const parts: WordPart[] = [];
  for (const change of diffWordsWithSpace(toLf(before), toLf(after))) {
    const kind = change.added ? 'inserted' : change.removed ? 'removed' : 'same';
    const last = parts[parts.length - 1];
    if (last?.kind === kind) last.text += change.value;
    else parts.push({ kind, text: change.value });
  }
  return parts;
}

/** The share of the longer text's characters that the two have in common (0 to 1). */
export function similarity(parts: readonly WordPart[]): number {
  let same = 0;
  let before = 0;
  let after = 0;
  for (const part of parts) {
    const n = part.text.trim().length;
    if (part.kind === 'same') same += n;
    if (part.kind !== 'inserted') before += n;
    if (part.kind !== 'removed') after += n;
  }
  const longer = Math.max(before, after);
  return longer === 0 ? 1 : same / longer;
}
