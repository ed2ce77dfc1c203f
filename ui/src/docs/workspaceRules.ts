// Rules of the workspace that do not depend on the page: which changes touch
// the open document, how a late refresh answer is applied, and header texts.

import type { DocsChanged } from './types';

/** The message of a failure, whatever was thrown. */
export const errorText = (reason: unknown): string =>
  reason instanceof Error ? reason.message : String(reason);

/** True when the event concerns the project (an event without a project concerns every one). */
export function isForProject(event: DocsChanged | null | undefined, projectId: string): boolean {
  return !event?.projectId || event.projectId === projectId;
}

/** True when one of the changed paths is the document or a folder holding it. */
export function touchesDocument(
  paths: readonly string[] | undefined,
  documentPath: string,
): boolean {
  if (!documentPath) return false;
  return (paths ?? []).some((p) => p === documentPath || documentPath.startsWith(`${p}/`));
}

/** True when the document lies in the folder (or is it). */
export function isInFolder(documentPath: string, folder: string): boolean {
  return documentPath === folder || documentPath.startsWith(`${folder}/`);
}

/** The open document's state at the moment an answer arrives. */
export interface DocumentSnapshot {
  projectId: string;
  path: string;
  content: string;
  hasUnsavedChanges: boolean;
  isSaving: boolean;
}

/**
 * What a refresh answer does, judged against the state when it arrives:
 * dropped (the reader moved on), only the metadata taken (no change, such as
 * the echo of our own save), a conflict (unsaved edits or a running save are
 * never overwritten), or the new text replacing the shown one.
 */
export function judgeRefresh(
  snapshot: DocumentSnapshot,
  requested: { projectId: string; path: string },
  text: string,
  force: boolean,
): 'stale' | 'unchanged' | 'conflict' | 'replace' {
  if (snapshot.path !== requested.path || snapshot.projectId !== requested.projectId)
    return 'stale';
  if (force) return 'replace';
  if (text === snapshot.content) return 'unchanged';
  if (snapshot.hasUnsavedChanges || snapshot.isSaving) return 'conflict';
  return 'replace';
}

/** "<n> B" below 1 KiB, else KiB with one decimal; "" when unknown or zero. */
export function formatSize(size: number | null | undefined): string {
  if (!size || size <= 0) return '';
  if (size < 1024) return `${size} B`;
  return `${(size / 1024).toFixed(1)} KB`;
}

/** Month abbreviated, day and year, e.g. "Jan 5, 2025"; "" for an unreadable time. */
export function formatModified(lastModified: string | null | undefined): string {
  if (!lastModified) return '';
  const date = new Date(lastModified);
  if (Number.isNaN(date.getTime())) return '';
  return MODIFIED_FORMAT.format(date);
}
// One formatter for every file of the list: \`toLocaleDateString\` builds one per call.
const MODIFIED_FORMAT = new Intl.DateTimeFormat('en-US', {
  month: 'short',
  day: 'numeric',
  year: 'numeric',
});

/** The number of lines of the text, split at line feeds. */
export function lineCount(text: string): number {
  let count = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) count++;
  return count;
}

/** A text with its number of lines. */
export interface CountedText {
  text: string;
  lines: number;
}

export function isApplePlatform(): boolean {
  const nav = typeof navigator === 'undefined' ? null : navigator;
  return !!nav && /Mac|iPhone|iPad|iPod/.test(nav.platform || nav.userAgent);
}

/** The modifier of the app's own shortcuts as shown on key chips. */
export function modifierLabel(): string {
  return isApplePlatform() ? 'Cmd' : 'Ctrl';
}
