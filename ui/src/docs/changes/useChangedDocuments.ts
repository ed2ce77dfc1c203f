// The documents changed on disk since they were last read, for the marks
// in the tree and in quick search: asked for when the project opens, and
// again, once things settle, after the watcher's change events, the menu's
// Reload and every document read or saved.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isDesktopApp, listenHostEvent } from '../../bridge';
import { RELOAD_EVENT } from '../../shell/events';
import type { DocsChanged } from '../types';
import { isForProject } from '../workspaceRules';
import { listChangedDocuments, type ChangedDocument } from './lastRead';

// A rewrite by another program comes as a burst of events.
const SETTLE_MS = 300;
const NONE: ReadonlySet<string> = new Set();
const NO_DOCUMENTS: ChangedDocument[] = [];

export interface ChangedDocuments {
  /** Newest change first. */
  documents: readonly ChangedDocument[];
  /** Their paths, for a lookup per row drawn. */
  paths: ReadonlySet<string>;
  /** Asks again once things settle. */
  refresh(): void;
}

export function useChangedDocuments(projectId: string): ChangedDocuments {
  const [state, setState] = useState<{ projectId: string; documents: ChangedDocument[] }>({
    projectId: '',
    documents: [],
  });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const asked = useRef(0);
  const current = useRef(projectId);

  const load = useCallback(() => {
    const id = current.current;
    if (!id || !isDesktopApp()) return;
    const ask = ++asked.current;
    listChangedDocuments(id).then(
      (documents) => {
        if (ask === asked.current && id === current.current) setState({ projectId: id, documents });
      },
      () => {
        // Without the store the page simply shows no marks.
      },
    );
  }, []);

  const refresh = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      load();
    }, SETTLE_MS);
  }, [load]);

  useEffect(() => {
    current.current = projectId;
    load();
  }, [projectId, load]);

  useEffect(() => {
    const unlisten = listenHostEvent<DocsChanged>('docs-changed', (event) => {
      if (isForProject(event, current.current)) refresh();
    });
    window.addEventListener(RELOAD_EVENT, refresh);
    return () => {
      unlisten();
      window.removeEventListener(RELOAD_EVENT, refresh);
      if (timer.current) clearTimeout(timer.current);
    };
  }, [refresh]);

  const documents = state.projectId === projectId ? state.documents : NO_DOCUMENTS;
  const paths = useMemo(
    () => (documents.length ? new Set(documents.map((d) => d.path)) : NONE),
    [documents],
  );
  return { documents, paths, refresh };
}
