// The host's record of the version of each document last read, and the
// documents changed on disk since. Desktop only: elsewhere every call fails,
// and the page shows no marks.

import { invokeDesktopCommand } from '../../bridge';

export interface LastRead {
  path: string;
  /** The text read; null when only its hash is kept. */
  content: string | null;
  hash: string;
  readAt: string;
}

export interface ChangedDocument {
  path: string;
  lastModified: string;
  hash: string;
  /** Never read. */
  isNew: boolean;
}

export function markDocumentRead(projectId: string, path: string, content: string) {
  return invokeDesktopCommand<{ path: string; hash: string; readAt: string }>(
    'mark_document_read',
    { projectId, path, content },
  );
}

export function readLastRead(projectId: string, path: string): Promise<LastRead | null> {
  return invokeDesktopCommand<LastRead | null>('read_last_read', { projectId, path });
}

/** A kept text by its hash (the version a draft started from); null when it is not kept. */
export async function readStoredVersion(projectId: string, hash: string): Promise<string | null> {
  const answer = await invokeDesktopCommand<{ hash: string; content: string } | null>(
    'read_stored_version',
    { projectId, hash },
  );
  return answer?.content ?? null;
}

export async function listChangedDocuments(projectId: string): Promise<ChangedDocument[]> {
  const answer = await invokeDesktopCommand<{ documents?: ChangedDocument[] } | null>(
    'list_changed_documents',
    { projectId },
  );
  return answer?.documents ?? [];
}
