// Which version of the open document counts as read. A document shown in
// the reading view is recorded as read, unless it changed on disk since the
// version last read was recorded: then a bar says so and offers its
// changes, and the earlier version stays the one read until the person
// marks it read or leaves the document. A rewrite by another program while
// it is read brings the same bar, against the text that was on screen.

import { useCallback, useEffect, useRef, useState } from 'react';
import { contentHash, isDesktopApp } from '../../bridge';
import { markDocumentRead, readLastRead } from './lastRead';

/** What the bar compares: `before` is null when that version's text is not kept. */
export interface ChangedSinceRead {
  before: string | null;
  after: string;
  /** Rewritten while it was on screen, rather than since it was last read. */
  live: boolean;
}

export interface ReadTrackingOptions {
  projectId: string;
  path: string;
  /** The document's text as loaded; read once it is shown. */
  content: string;
  /** The text is the document's (loaded, no error). */
  ready: boolean;
  editing: boolean;
  /** Called after every version recorded as read. */
  onRecorded(): void;
}

export interface ReadTracking {
  changed: ChangedSinceRead | null;
  /** Records the text on screen as read and closes the bar. */
  markAsRead(): void;
  /** The person saved `text`, or merged it into their edits: it is the version read. */
  accept(text: string): void;
}

export function useReadTracking({
  projectId,
  path,
  content,
  ready,
  editing,
  onRecorded,
}: ReadTrackingOptions): ReadTracking {
  const [changed, setChanged] = useState<ChangedSinceRead | null>(null);
  const key = path ? `${projectId}\n${path}` : '';
  // The document and text last taken in: a new text of the same document is a rewrite.
  const seen = useRef<{ key: string; text: string } | null>(null);
  // The version to record when the document is left with the bar up.
  const unread = useRef<{ projectId: string; path: string; text: string } | null>(null);
  const recorded = useRef(onRecorded);
  useEffect(() => {
    recorded.current = onRecorded;
  });

  const record = useCallback((projectId: string, path: string, text: string) => {
    if (!isDesktopApp()) return;
    markDocumentRead(projectId, path, text).then(
      () => recorded.current(),
      () => {
        // Not recorded: the mark stays, and the next reading records it.
      },
    );
  }, []);

  const [shownKey, setShownKey] = useState(key);
  if (shownKey !== key) {
    setShownKey(key);
    setChanged(null);
  }

  // Leaving the document (another one, another page) reads the version on screen.
  useEffect(
    () => () => {
      const left = unread.current;
      unread.current = null;
      seen.current = null;
      if (left) record(left.projectId, left.path, left.text);
    },
    [key, record],
  );

  useEffect(() => {
    if (!key || !ready) return;
    const before = seen.current;
    seen.current = { key, text: content };
    if (before?.key === key) {
      if (before.text === content) return;
      // Another program rewrote it while it was open.
      unread.current = { projectId, path, text: content };
      setChanged({ before: before.text, after: content, live: true });
      return;
    }
    if (!isDesktopApp()) return;
    let cancelled = false;
    void (async () => {
      try {
        const last = await readLastRead(projectId, path);
        const same = last !== null && last.hash === (await contentHash(content));
        if (cancelled) return;
        if (last === null || same) {
          record(projectId, path, content);
          return;
        }
        unread.current = { projectId, path, text: content };
        setChanged({ before: last.content, after: content, live: false });
      } catch {
        // Without the store nothing is marked and nothing is recorded.
      }
    })();
    return () => {
      cancelled = true;
    };
  }, [key, ready, content, projectId, path, record]);

  const markAsRead = useCallback(() => {
    const pending = unread.current;
    unread.current = null;
    setChanged(null);
    if (pending) record(pending.projectId, pending.path, pending.text);
  }, [record]);

  // Editing starts from the text on screen: it is read, and is kept as the
  // version a draft of it starts from.
  useEffect(() => {
    if (editing && unread.current) markAsRead();
  }, [editing, markAsRead]);

  const accept = useCallback(
    (text: string) => {
      if (!key) return;
      seen.current = { key, text };
      unread.current = null;
      setChanged(null);
      record(projectId, path, text);
    },
    [key, projectId, path, record],
  );

  return { changed, markAsRead, accept };
}
