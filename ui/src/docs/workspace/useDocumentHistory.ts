// Moving between documents: following a link or the tree, and back and
// forward through the documents read in this session (kept across reloads).
// Each asks first when unsaved edits would be lost, as does leaving the page
// through the frame (the edits stay kept as a draft either way).

import {
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type RefObject,
} from 'react';
import { useLocation, useNavigate } from 'react-router';
import { documentRoute } from '../../markdown';
import { useLeaveCheck } from '../../shell/useLeaveGuard';
import {
  currentHistory,
  historyTarget,
  recordHistoryEntry,
  storeHistory,
  subscribeHistory,
} from '../history';
import { askToConfirm } from '../requests';
import type { DocumentSnapshot } from '../workspaceRules';

export const DISCARD_QUESTION = 'Discard unsaved markdown changes?';

/** True when nothing unsaved is shown, or the person lets it go. */
async function mayLeave(snapshot: Readonly<RefObject<DocumentSnapshot>>): Promise<boolean> {
  if (!snapshot.current.hasUnsavedChanges) return true;
  return askToConfirm(DISCARD_QUESTION);
}

export interface DocumentHistoryState {
  /** Opens a document, at a fragment ("" or "#…"); nothing when it is open already. */
  openDocument(path: string, fragment?: string): void;
  /** Like `openDocument`; answers whether the document is now the one shown (or about to be). */
  openDocumentAndWait(path: string): Promise<boolean>;
  backTarget: ReturnType<typeof historyTarget>;
  forwardTarget: ReturnType<typeof historyTarget>;
  /** One step back (-1) or forward (1). */
  moveInHistory(step: -1 | 1): Promise<void>;
  /** The path of the last document asked for that does not exist; null when none. */
  missingPath: string | null;
  dismissMissing(): void;
}

/**
 * `snapshot`: the open document's, read when the reader moves; `exists`:
 * whether the project holds a document (a link to one that it does not hold
 * says so rather than seeming to open the default document).
 */
export function useDocumentHistory(
  activeProjectId: string,
  documentPath: string,
  snapshot: Readonly<RefObject<DocumentSnapshot>>,
  exists: (path: string) => boolean = () => true,
): DocumentHistoryState {
  const location = useLocation();
  const navigate = useNavigate();
  const [missing, setMissing] = useState<{ path: string; from: string } | null>(null);
  const existsNow = useRef(exists);
  useEffect(() => {
    existsNow.current = exists;
  });

  useLeaveCheck(() => mayLeave(snapshot));

  const openDocument = useCallback(
    async (path: string, fragment = ''): Promise<boolean> => {
      if (!path || path === snapshot.current.path) return true;
      if (!existsNow.current(path)) {
        setMissing({ path, from: snapshot.current.path });
        return false;
      }
      if (!(await mayLeave(snapshot))) return false;
      navigate(documentRoute(path) + fragment);
      return true;
    },
    [navigate, snapshot],
  );
  const followLink = useCallback(
    (path: string, fragment?: string) => void openDocument(path, fragment),
    [openDocument],
  );

  const history = useSyncExternalStore(subscribeHistory, currentHistory);
  const historyIdx = (window.history.state as { idx?: unknown } | null)?.idx;
  useEffect(() => {
    if (!documentPath) return;
    const next = recordHistoryEntry(currentHistory(), {
      key: location.key,
      idx: Number.isInteger(historyIdx) ? (historyIdx as number) : null,
      path: documentPath,
      projectId: activeProjectId,
    });
    storeHistory(next);
    // The position is read with the key it belongs to.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [documentPath, location.key, activeProjectId]);

  const moveInHistory = useCallback(
    async (step: -1 | 1) => {
      const target = historyTarget(currentHistory(), step);
      if (!target) return;
      if (!(await mayLeave(snapshot))) return;
      navigate(target.delta);
    },
    [navigate, snapshot],
  );

  const dismissMissing = useCallback(() => setMissing(null), []);

  return {
    openDocument: followLink,
    openDocumentAndWait: openDocument,
    // The notice belongs to the document the link was followed from.
    missingPath: missing && missing.from === documentPath ? missing.path : null,
    dismissMissing,
    backTarget: historyTarget(history, -1),
    forwardTarget: historyTarget(history, 1),
    moveInHistory,
  };
}
