// The workspace and the host: what other programs change on disk (the
// watcher's "docs-changed", and the menu's Reload) reloads the list and the
// open document; and the unsaved-changes flag goes to the host, and to the
// window's question before it unloads.

import { useEffect, useRef, type RefObject } from 'react';
import { listenHostEvent, setUnsavedChangesFlag } from '../../bridge';
import { RELOAD_EVENT } from '../../shell/events';
import type { DocsChanged } from '../types';
import { isForProject, touchesDocument, type DocumentSnapshot } from '../workspaceRules';

export interface HostSyncOptions {
  projectId: string;
  /** Loads the file list again. */
  loadList(): void;
  /** Reads the open document again (see `OpenDocument.refresh`). */
  refreshDocument(force: boolean): Promise<void>;
  snapshot: Readonly<RefObject<DocumentSnapshot>>;
  hasUnsavedChanges: boolean;
}

export function useHostSync({
  projectId: activeProjectId,
  loadList,
  refreshDocument: refreshOpenDocument,
  snapshot,
  hasUnsavedChanges,
}: HostSyncOptions): void {
  // ---- outside changes ----
  // Subscribed once; the handlers reach the current project and loaders through this.
  const latest = useRef({ activeProjectId, loadList, refreshOpenDocument });
  useEffect(() => {
    latest.current = { activeProjectId, loadList, refreshOpenDocument };
  });
  useEffect(() => {
    const unlisten = listenHostEvent<DocsChanged>('docs-changed', (event) => {
      const { activeProjectId, loadList, refreshOpenDocument } = latest.current;
      if (!isForProject(event, activeProjectId)) return;
      loadList();
      if (touchesDocument(event?.paths, snapshot.current.path)) void refreshOpenDocument(false);
    });
    const onReload = () => {
      latest.current.loadList();
      void latest.current.refreshOpenDocument(false);
    };
    window.addEventListener(RELOAD_EVENT, onReload);
    return () => {
      unlisten();
      window.removeEventListener(RELOAD_EVENT, onReload);
    };
  }, [snapshot]);

  // ---- the unsaved flag ----
  // The host hears of changes of the flag only, not of every keystroke.
  const unsavedSent = useRef(false);
  useEffect(() => {
    if (unsavedSent.current === hasUnsavedChanges) return;
    unsavedSent.current = hasUnsavedChanges;
    setUnsavedChangesFlag(hasUnsavedChanges);
  }, [hasUnsavedChanges]);
  useEffect(
    () => () => {
      if (unsavedSent.current) setUnsavedChangesFlag(false);
    },
    [],
  );

  useEffect(() => {
    if (!hasUnsavedChanges) return;
    const onBeforeUnload = (event: BeforeUnloadEvent) => {
      // Judged when leaving is asked for: a save's answer clears the
      // snapshot at once, before the page has drawn itself again.
      if (!snapshot.current.hasUnsavedChanges) return;
      event.preventDefault();
      // Older engines show their leave-page question only when this is set.
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [hasUnsavedChanges, snapshot]);
}
