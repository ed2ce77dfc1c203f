// Rules for the drafts the app keeps of unsaved edits: what the store should
// hold for the open document, whether opening a document offers its kept
// draft, and what restoring one brings back.

import type { MarkdownDraft, MarkdownDraftBase } from '../../bridge';

/** What the drafts store is told after a change of the open document's state. */
export type DraftAction = 'keep' | 'forget' | 'none';

export function draftAction(state: {
  loading: boolean;
  editing: boolean;
  draft: string;
  content: string;
}): DraftAction {
  // Outside the editor the store keeps what it has: leaving the editor with
  // edits (Cancel, another document) leaves them restorable.
  if (state.loading || !state.editing) return 'none';
  return state.draft === state.content ? 'forget' : 'keep';
}

/**
 * What opening a document does with its kept draft: nothing without one, drop
 * it silently when it holds the text on disk, else offer it.
 */
export function keptDraftFate(
  kept: Pick<MarkdownDraft, 'content'> | null,
  diskText: string,
): 'none' | 'drop' | 'offer' {
  if (!kept) return 'none';
  return kept.content === diskText ? 'drop' : 'offer';
}

/** The disk version as the page knows it. */
export interface DiskVersion {
  text: string;
  /** `contentHash` of the text; null when it could not be made. */
  hash: string | null;
  lastModified: string | null;
}

/**
 * Whether the disk version is another than the one the draft started from:
 * by the texts' hashes, else by the times, and when neither tells, it is
 * taken as changed, so that saving asks before overwriting.
 */
export function diskChangedSince(
  kept: Pick<MarkdownDraft, 'baseHash' | 'baseLastModified'>,
  disk: Omit<DiskVersion, 'text'>,
): boolean {
  if (kept.baseHash && disk.hash) return kept.baseHash !== disk.hash;
  if (kept.baseLastModified && disk.lastModified)
    return kept.baseLastModified !== disk.lastModified;
  return true;
}

/**
 * Restoring a draft: whether the editor opens in the conflict state, and the
 * base its later writes keep. While the disk version is another than the
 * draft's own, the draft keeps the time it started from (the text of that
 * version is gone), so that after a crash it still meets the conflict.
 */
export function restoreDraft(
  kept: Pick<MarkdownDraft, 'baseHash' | 'baseLastModified'>,
  disk: DiskVersion,
): { changedOnDisk: boolean; base: MarkdownDraftBase } {
  const changedOnDisk = diskChangedSince(kept, disk);
  return {
    changedOnDisk,
    base: changedOnDisk
      ? { lastModified: kept.baseLastModified, content: null }
      : { lastModified: disk.lastModified, content: disk.text },
  };
}

/** When a draft was kept, e.g. "Jan 5, 2025, 3:04 PM"; "" for an unreadable time. */
export function formatDraftTime(savedAt: string, timeZone?: string): string {
  const date = new Date(savedAt);
  if (Number.isNaN(date.getTime())) return '';
  return new Intl.DateTimeFormat('en-US', {
    month: 'short',
    day: 'numeric',
    year: 'numeric',
    hour: 'numeric',
    minute: '2-digit',
    timeZone,
  }).format(date);
}
