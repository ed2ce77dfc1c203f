// Unsaved edits meet a version another program wrote: the edits, the
// version they started from and the disk's are merged. Changes that do not
// overlap go into the editor by themselves; overlapping ones wait for the
// person's choice. The edits stay kept as a draft until saved or discarded.

import { useEffect, useRef, useState } from 'react';
import { changesClient } from '../../changes/client';
import { mergedText, type Choice, type Merge } from '../../changes/merged';
import { fetchDocument } from '../requests';
import type { MarkdownFile } from '../types';
import type { OpenDocument } from '../workspace/useOpenDocument';

export type DiskMerge =
  | { state: 'none' }
  | { state: 'working' }
  /** No base to merge from: only loading the disk's version or overwriting it is left. */
  | { state: 'unavailable' }
  | { state: 'merged'; conflicts: number }
  | { state: 'conflicts'; merge: Merge; disk: MarkdownFile; choices: (Choice | undefined)[] };

export interface DiskMergeControls {
  merge: DiskMerge;
  choose(index: number, choice: Choice): void;
  /** Puts the merge with the chosen sides into the editor. */
  apply(): void;
  dismiss(): void;
}

export function useDiskMerge(
  projectId: string,
  path: string,
  doc: OpenDocument,
  onAccepted: (diskText: string) => void,
): DiskMergeControls {
  const [merge, setMerge] = useState<DiskMerge>({ state: 'none' });
  const latest = useRef({ doc, onAccepted });
  useEffect(() => {
    latest.current = { doc, onAccepted };
  });
  const key = `${projectId}\n${path}`;
  const [shownKey, setShownKey] = useState(key);
  if (shownKey !== key) {
    setShownKey(key);
    setMerge({ state: 'none' });
  }

  const conflict = doc.changedOnDisk && doc.editing;
  useEffect(() => {
    if (!conflict) return;
    let cancelled = false;
    void (async () => {
      try {
        const [base, disk] = await Promise.all([
          latest.current.doc.editBase(),
          fetchDocument(projectId, path),
        ]);
        if (cancelled) return;
        if (base === null) return setMerge({ state: 'unavailable' });
        // What is typed while the merge runs is merged again.
        for (;;) {
          const mine = latest.current.doc.draft;
          const result = await changesClient().mergeThree(base, mine, disk.content ?? '');
          if (cancelled) return;
          if (latest.current.doc.draft !== mine) continue;
          if (result.conflicts === 0) {
            latest.current.onAccepted(disk.content ?? '');
            latest.current.doc.acceptMerge(mergedText(result), disk);
            return setMerge({ state: 'merged', conflicts: 0 });
          }
          return setMerge({ state: 'conflicts', merge: result, disk, choices: [] });
        }
      } catch {
        if (!cancelled) setMerge({ state: 'unavailable' });
      }
    })();
    return () => {
      cancelled = true;
      // What was found for this conflict ends with it; a merge's notice stays.
      setMerge((m) => (m.state === 'merged' ? m : { state: 'none' }));
    };
  }, [conflict, projectId, path]);
  const shown: DiskMerge = conflict && merge.state === 'none' ? { state: 'working' } : merge;

  const choose = (index: number, choice: Choice) =>
    setMerge((m) => {
      if (m.state !== 'conflicts') return m;
      const choices = [...m.choices];
      choices[index] = choice;
      return { ...m, choices };
    });

  const apply = () => {
    if (merge.state !== 'conflicts') return;
    onAccepted(merge.disk.content ?? '');
    doc.acceptMerge(mergedText(merge.merge, merge.choices), merge.disk);
    setMerge({ state: 'merged', conflicts: merge.merge.conflicts });
  };

  return { merge: shown, choose, apply, dismiss: () => setMerge({ state: 'none' }) };
}
