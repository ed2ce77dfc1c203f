// The open document: its text as last loaded or saved, and the snapshot of
// it against which late answers are judged; the draft while it is edited,
// kept in the host's drafts store until it is saved or discarded, and
// offered back when the document is opened again; saving it; and changes
// that other programs make to it on disk, which never overwrite unsaved
// edits (not even deleting the file).

import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type RefObject,
  type SetStateAction,
} from 'react';
import { contentHash, type MarkdownDraft, type MarkdownDraftBase } from '../../bridge';
import type { EditorLayout } from '../DocumentEditor';
import type { DraftKey } from '../drafts/draftWriter';
import { draftAction, keptDraftFate, restoreDraft } from '../drafts/keptDraft';
import { draftWriter, readKeptDraft } from '../drafts/store';
import { askToConfirm, fetchDocument, RequestError, saveDocumentText } from '../requests';
import { readStoredVersion } from '../changes/lastRead';
import type { MarkdownFile } from '../types';
import { errorText, judgeRefresh, type DocumentSnapshot } from '../workspaceRules';

export const OVERWRITE_QUESTION =
  'This file was changed outside the app. Overwrite it with your edits?';
export const LOAD_DISK_QUESTION = 'Discard your edits and load the version on disk?';

export interface DocumentMeta {
  size: number | null;
  lastModified: string | null;
  name: string | null;
}

const NO_META: DocumentMeta = { size: null, lastModified: null, name: null };
const metaOf = (file: MarkdownFile): DocumentMeta => ({
  size: file.size ?? null,
  lastModified: file.lastModified ?? null,
  name: file.name ?? null,
});

type Setter = Dispatch<SetStateAction<boolean>>;

export interface OpenDocumentOptions {
  /** The full-screen modes, which a newly shown document and the end of editing leave. */
  fullScreen: { setReading: Setter; setEditor: Setter };
  /** Called after a save, once the document shows the saved text. */
  onSaved(text: string): void;
}

export interface OpenDocument {
  /** The text as last loaded or saved. */
  content: string;
  /** The text in the editor. */
  draft: string;
  meta: DocumentMeta;
  loading: boolean;
  loadError: string | null;
  editing: boolean;
  /** True while editing with a draft that differs from the text. */
  hasUnsavedChanges: boolean;
  isSaving: boolean;
  saveError: string | null;
  /** Another program changed the file while it held unsaved edits. */
  changedOnDisk: boolean;
  /** The file is gone from disk (saving creates it again). */
  missingOnDisk: boolean;
  /**
   * The draft kept of earlier edits, offered back while reading; "checking"
   * while the store is asked. Editing waits until it is restored or discarded.
   */
  offeredDraft: MarkdownDraft | 'checking' | null;
  /** Opens the editor on the offered draft. */
  restoreOfferedDraft(): Promise<void>;
  /** Removes the offered draft for good. */
  discardOfferedDraft(): void;
  layout: EditorLayout;
  setLayout(layout: EditorLayout): void;
  /** The state as the latest answer must be judged against; written here alone. */
  snapshot: Readonly<RefObject<DocumentSnapshot>>;
  /**
   * Reads the file again: its new text replaces the shown one unless edits
   * would be lost (then `changedOnDisk`); `force` replaces it anyway.
   */
  refresh(force: boolean): Promise<void>;
  startEditing(): void;
  /**
   * Leaves the editor for the saved text (the version on disk when it
   * changed); the edits stay kept and are offered back.
   */
  cancelEditing(): void;
  /** Asks, then drops the edits, and their kept draft, for the version on disk. */
  loadVersionOnDisk(): Promise<void>;
  save(): Promise<void>;
  changeDraft(text: string): void;
  /**
   * The text of the disk version the edits started from, for a merge with a
   * newer one; null when it is not known (neither in the page nor kept).
   */
  editBase(): Promise<string | null>;
  /**
   * Puts a merge of the edits with the disk version `disk` into the editor:
   * the edits now start from that version, and stay kept until saved.
   */
  acceptMerge(merged: string, disk: MarkdownFile): void;
}

/** The document at `documentPath` of the active project ("": none). */
export function useOpenDocument(
  activeProjectId: string,
  documentPath: string,
  { fullScreen, onSaved }: OpenDocumentOptions,
): OpenDocument {
  const { setReading: setReadingFullScreen, setEditor: setEditorFullScreen } = fullScreen;
  const [content, setContent] = useState('');
  const [draft, setDraft] = useState('');
  const [meta, setMeta] = useState<DocumentMeta>(NO_META);
  const [docLoading, setDocLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [layout, setLayout] = useState<EditorLayout>('split');
  const [isSaving, setIsSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [changedOnDisk, setChangedOnDisk] = useState(false);
  const [missingOnDisk, setMissingOnDisk] = useState(false);
  const [offeredDraft, setOfferedDraft] = useState<MarkdownDraft | 'checking' | null>(null);
  const hasUnsavedChanges = editing && draft !== content;
  // The disk version the edits started from, written with every draft.
  const base = useRef<MarkdownDraftBase>({});
  // Whether the store holds a draft of these edits, which taking them all
  // back must remove.
  const draftInStore = useRef(false);
  // The editor's text as last typed, which a save's answer must not replace
  // when the person went on typing while it ran.
  const typedDraft = useRef('');
  // The hash of the version a restored draft started from, whose text the
  // page no longer holds but the host may keep.
  const keptBaseHash = useRef<string | null>(null);

  // Answers are judged against the state when they arrive, not when they were asked for.
  const snapshot = useRef<DocumentSnapshot>({
    projectId: activeProjectId,
    path: documentPath,
    content,
    hasUnsavedChanges,
    isSaving,
  });
  useEffect(() => {
    snapshot.current = {
      projectId: activeProjectId,
      path: documentPath,
      content,
      hasUnsavedChanges,
      isSaving,
    };
  });

  // Whether `key` is still the open document, judged when an answer arrives.
  const isShown = (key: DraftKey) =>
    snapshot.current.projectId === key.projectId && snapshot.current.path === key.path;

  // ---- loading ----
  // The shown state is cleared as soon as another document is asked for, in
  // the same render, so that nothing of the previous one is shown under its name.
  const docKey = documentPath ? `${activeProjectId}\n${documentPath}` : null;
  const [shownKey, setShownKey] = useState<string | null>(null);
  if (docKey !== shownKey) {
    setShownKey(docKey);
    if (docKey) {
      setDocLoading(true);
      setLoadError(null);
      setContent('');
      setDraft('');
      setMeta(NO_META);
      setEditing(false);
      setChangedOnDisk(false);
      setMissingOnDisk(false);
      setOfferedDraft('checking');
    }
  }
  useEffect(() => {
    if (!documentPath) return;
    let cancelled = false;
    const key = { projectId: activeProjectId, path: documentPath };
    // Shown with its kept draft, so that editing never starts over a draft not yet offered.
    Promise.all([fetchDocument(key.projectId, key.path), readKeptDraft(key)]).then(
      ([file, kept]) => {
        if (cancelled) return;
        const text = file.content ?? '';
        base.current = { lastModified: file.lastModified ?? null, content: text };
        keptBaseHash.current = null;
        draftInStore.current = false;
        const fate = keptDraftFate(kept, text);
        if (fate === 'drop') void draftWriter.discard(key);
        setOfferedDraft(fate === 'offer' ? kept : null);
        setContent(text);
        setDraft(text);
        setMeta(metaOf(file));
        setEditing(false);
        setLayout('split');
        setEditorFullScreen(false);
        setReadingFullScreen(false);
        setSaveError(null);
        setDocLoading(false);
      },
      (reason) => {
        if (cancelled) return;
        setLoadError(errorText(reason));
        setOfferedDraft(null);
        setDocLoading(false);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [activeProjectId, documentPath, setEditorFullScreen, setReadingFullScreen]);

  // ---- the kept draft ----
  // Every change of the edits goes to the store once typing pauses.
  useEffect(() => {
    if (!documentPath) return;
    const key = { projectId: activeProjectId, path: documentPath };
    const action = draftAction({ loading: docLoading, editing, draft, content });
    if (action === 'keep') {
      draftInStore.current = true;
      // Judged when it is due: a save that answered meanwhile has removed the draft.
      const editsShown = () => isShown(key) && snapshot.current.hasUnsavedChanges;
      draftWriter.keep(key, draft, base.current, editsShown);
    } else if (action === 'forget' && draftInStore.current) {
      draftInStore.current = false;
      draftWriter.forget(key);
    }
  }, [activeProjectId, documentPath, docLoading, editing, draft, content]);
  // Leaving the document (another one, another project, another page) keeps
  // its edits: what waits for typing to pause is written at once.
  useEffect(() => {
    if (!documentPath) return;
    const key = { projectId: activeProjectId, path: documentPath };
    return () => void draftWriter.flush(key);
  }, [activeProjectId, documentPath]);
  useEffect(() => {
    const flushAll = () => draftWriter.flushAll();
    window.addEventListener('beforeunload', flushAll);
    window.addEventListener('pagehide', flushAll);
    return () => {
      window.removeEventListener('beforeunload', flushAll);
      window.removeEventListener('pagehide', flushAll);
    };
  }, []);

  /** Offers the document's kept draft again, as the store holds it once its writes are in. */
  const offerKeptDraft = async (key: DraftKey) => {
    setOfferedDraft('checking');
    const kept = await readKeptDraft(key);
    if (!isShown(key)) return;
    const fate = keptDraftFate(kept, snapshot.current.content);
    if (fate === 'drop') void draftWriter.discard(key);
    setOfferedDraft(fate === 'offer' ? kept : null);
  };

  const restoreOfferedDraft = async () => {
    if (!offeredDraft || offeredDraft === 'checking') return;
    const kept = offeredDraft;
    const key = { projectId: activeProjectId, path: documentPath };
    const text = content;
    let hash: string | null = null;
    try {
      hash = await contentHash(text);
    } catch {
      // Then the times tell whether the disk version changed.
    }
    // The text the draft started from, when the disk has moved on and the
    // host keeps it: the merge with the disk's version needs it, and the
    // draft's later writes must go on naming it.
    const startedFrom =
      kept.baseHash && kept.baseHash !== hash
        ? await readStoredVersion(key.projectId, kept.baseHash).catch(() => null)
        : null;
    // The disk text it was compared with must still be the shown one.
    if (!isShown(key) || snapshot.current.content !== text) return;
    const restored = restoreDraft(kept, { text, hash, lastModified: meta.lastModified });
    base.current =
      restored.changedOnDisk && startedFrom !== null
        ? { lastModified: kept.baseLastModified, content: startedFrom }
        : restored.base;
    keptBaseHash.current = restored.changedOnDisk ? (kept.baseHash ?? null) : null;
    draftInStore.current = true;
    setOfferedDraft(null);
    setDraft(kept.content);
    setLayout('split');
    setEditorFullScreen(false);
    setSaveError(null);
    setEditing(true);
    setChangedOnDisk(restored.changedOnDisk);
  };

  const discardOfferedDraft = () => {
    setOfferedDraft(null);
    draftInStore.current = false;
    void draftWriter.discard({ projectId: activeProjectId, path: documentPath });
  };

  const refreshOpenDocument = useCallback(async (force: boolean) => {
    const requested = { projectId: snapshot.current.projectId, path: snapshot.current.path };
    if (!requested.path) return;
    let file: MarkdownFile;
    try {
      file = await fetchDocument(requested.projectId, requested.path);
    } catch (reason) {
      const gone = reason instanceof RequestError && reason.status === 404;
      const { projectId, path } = snapshot.current;
      if (gone && projectId === requested.projectId && path === requested.path) {
        setMissingOnDisk(true);
      }
      return;
    }
    const text = file.content ?? '';
    const verdict = judgeRefresh(snapshot.current, requested, text, force);
    if (verdict === 'stale') return;
    setMissingOnDisk(false);
    setMeta(metaOf(file));
    if (verdict === 'unchanged') return;
    if (verdict === 'conflict') {
      setChangedOnDisk(true);
      return;
    }
    snapshot.current = { ...snapshot.current, content: text, hasUnsavedChanges: false };
    base.current = { lastModified: file.lastModified ?? null, content: text };
    setContent(text);
    setDraft(text);
    setChangedOnDisk(false);
  }, []);

  // ---- editing ----
  const startEditing = () => {
    // Editing over an offered draft would replace it in the store.
    if (offeredDraft !== null) return;
    setDraft(content);
    setLayout('split');
    setEditorFullScreen(false);
    setSaveError(null);
    setEditing(true);
  };

  const stopEditing = () => {
    setEditorFullScreen(false);
    setSaveError(null);
    setEditing(false);
  };

  const cancelEditing = () => {
    stopEditing();
    if (changedOnDisk) void refreshOpenDocument(true);
    else setDraft(content);
    if (hasUnsavedChanges) void offerKeptDraft({ projectId: activeProjectId, path: documentPath });
  };

  const loadVersionOnDisk = async () => {
    if (!(await askToConfirm(LOAD_DISK_QUESTION))) return;
    stopEditing();
    draftInStore.current = false;
    void draftWriter.discard({ projectId: activeProjectId, path: documentPath });
    void refreshOpenDocument(true);
  };

  const saveDocument = async () => {
    const path = documentPath;
    const projectId = activeProjectId;
    if (!path || !editing || !hasUnsavedChanges || isSaving) return;
    if (changedOnDisk && !(await askToConfirm(OVERWRITE_QUESTION))) return;
    snapshot.current = { ...snapshot.current, isSaving: true };
    setIsSaving(true);
    setSaveError(null);
    const key = { projectId, path };
    const stillOpen = () => isShown(key);
    const sent = draft;
    typedDraft.current = draft;
    try {
      const file = await saveDocumentText(projectId, path, sent, { create: missingOnDisk });
      // A document left meanwhile keeps its draft: it may hold what was typed
      // during the save, and is dropped when it is the saved text.
      if (stillOpen()) {
        const text = file.content ?? '';
        // Text typed while the save ran stays in the editor, kept as a draft,
        // with the saved text as the disk version.
        const typed = typedDraft.current;
        const typedMeanwhile = typed !== sent;
        snapshot.current = {
          ...snapshot.current,
          content: text,
          hasUnsavedChanges: typedMeanwhile && typed !== text,
        };
        base.current = { lastModified: file.lastModified ?? null, content: text };
        setMissingOnDisk(false);
        setContent(text);
        setMeta(metaOf(file));
        setChangedOnDisk(false);
        if (!typedMeanwhile) {
          draftInStore.current = false;
          void draftWriter.discard(key);
          setDraft(text);
          setEditing(false);
          setEditorFullScreen(false);
        }
        onSaved(text);
      }
    } catch (reason) {
      if (stillOpen()) setSaveError(errorText(reason));
      // What the save could not write stays kept.
      void draftWriter.flush(key);
    } finally {
      snapshot.current = { ...snapshot.current, isSaving: false };
      setIsSaving(false);
    }
  };

  const editBase = async (): Promise<string | null> => {
    if (typeof base.current.content === 'string') return base.current.content;
    const hash = keptBaseHash.current;
    if (!hash) return null;
    try {
      const text = await readStoredVersion(activeProjectId, hash);
      // Later writes of the draft name it again as their base.
      if (text !== null && keptBaseHash.current === hash)
        base.current = { ...base.current, content: text };
      return text;
    } catch {
      return null;
    }
  };

  const acceptMerge = (merged: string, disk: MarkdownFile) => {
    if (!editing) return;
    const text = disk.content ?? '';
    snapshot.current = { ...snapshot.current, content: text, hasUnsavedChanges: merged !== text };
    base.current = { lastModified: disk.lastModified ?? null, content: text };
    keptBaseHash.current = null;
    typedDraft.current = merged;
    setMissingOnDisk(false);
    setMeta(metaOf(disk));
    setContent(text);
    setDraft(merged);
    setChangedOnDisk(false);
  };

  const onDraftChange = (text: string) => {
    typedDraft.current = text;
    setDraft(text);
    if (saveError) setSaveError(null);
  };

  return {
    content,
    draft,
    meta,
    loading: docLoading,
    loadError,
    editing,
    hasUnsavedChanges,
    isSaving,
    saveError,
    changedOnDisk,
    missingOnDisk,
    offeredDraft,
    restoreOfferedDraft,
    discardOfferedDraft,
    layout,
    setLayout,
    snapshot,
    refresh: refreshOpenDocument,
    startEditing,
    cancelEditing,
    loadVersionOnDisk,
    save: saveDocument,
    changeDraft: onDraftChange,
    editBase,
    acceptMerge,
  };
}
