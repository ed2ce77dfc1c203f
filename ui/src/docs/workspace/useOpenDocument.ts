// The open document: its text as last loaded or saved, and the snapshot of
// it against which late answers are judged; the draft while it is edited,
// and saving it; and changes that other programs make to it on disk, which
// never overwrite unsaved edits.

import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type Dispatch,
  type RefObject,
  type SetStateAction,
} from 'react';
import type { EditorLayout } from '../DocumentEditor';
import { askToConfirm, fetchDocument, saveDocumentText } from '../requests';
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
  onSaved(): void;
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
  /** Leaves the editor; the draft goes, and a text changed on disk is loaded. */
  cancelEditing(): void;
  /** Asks, then drops the edits for the version on disk. */
  loadVersionOnDisk(): Promise<void>;
  save(): Promise<void>;
  changeDraft(text: string): void;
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
  const hasUnsavedChanges = editing && draft !== content;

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
      setChangedOnDisk(false);
    }
  }
  useEffect(() => {
    if (!documentPath) return;
    let cancelled = false;
    fetchDocument(activeProjectId, documentPath).then(
      (file) => {
        if (cancelled) return;
        const text = file.content ?? '';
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
        setDocLoading(false);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [activeProjectId, documentPath, setEditorFullScreen, setReadingFullScreen]);

  const refreshOpenDocument = useCallback(async (force: boolean) => {
    const requested = { projectId: snapshot.current.projectId, path: snapshot.current.path };
    if (!requested.path) return;
    let file: MarkdownFile;
    try {
      file = await fetchDocument(requested.projectId, requested.path);
    } catch {
      return;
    }
    const text = file.content ?? '';
    const verdict = judgeRefresh(snapshot.current, requested, text, force);
    if (verdict === 'stale') return;
    setMeta(metaOf(file));
    if (verdict === 'unchanged') return;
    if (verdict === 'conflict') {
      setChangedOnDisk(true);
      return;
    }
    snapshot.current = { ...snapshot.current, content: text, hasUnsavedChanges: false };
    setContent(text);
    setDraft(text);
    setChangedOnDisk(false);
  }, []);

  // ---- editing ----
  const startEditing = () => {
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
  };

  const loadVersionOnDisk = async () => {
    if (!(await askToConfirm(LOAD_DISK_QUESTION))) return;
    stopEditing();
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
    const stillOpen = () =>
      snapshot.current.path === path && snapshot.current.projectId === projectId;
    try {
      const file = await saveDocumentText(projectId, path, draft);
      if (stillOpen()) {
        const text = file.content ?? '';
        snapshot.current = { ...snapshot.current, content: text, hasUnsavedChanges: false };
        setContent(text);
        setDraft(text);
        setMeta(metaOf(file));
        setEditing(false);
        setEditorFullScreen(false);
        setChangedOnDisk(false);
        onSaved();
      }
    } catch (reason) {
      if (stillOpen()) setSaveError(errorText(reason));
    } finally {
      snapshot.current = { ...snapshot.current, isSaving: false };
      setIsSaving(false);
    }
  };

  const onDraftChange = (text: string) => {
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
    layout,
    setLayout,
    snapshot,
    refresh: refreshOpenDocument,
    startEditing,
    cancelEditing,
    loadVersionOnDisk,
    save: saveDocument,
    changeDraft: onDraftChange,
  };
}
