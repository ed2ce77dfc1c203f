import {
  AlertTriangle,
  Check,
  FileText,
  Loader2,
  Maximize2,
  Minimize2,
  Pencil,
  X,
} from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { createPortal } from 'react-dom';
import { useLocation, useNavigate, useParams } from 'react-router';
import { listenHostEvent, setUnsavedChangesFlag } from '../bridge';
import { documentRoute } from '../markdown';
import { RELOAD_EVENT } from '../shell/events';
import { useTopBarSlot } from '../shell/topBarSlot';
import { useProjects } from '../shell/useProjects';
import { DocumentEditor, type EditorLayout } from './DocumentEditor';
import { buildFileTree, pickDefaultDocument } from './fileTree';
import {
  currentHistory,
  historyTarget,
  recordHistoryEntry,
  storeHistory,
  subscribeHistory,
} from './history';
import { HistoryButtons } from './HistoryButtons';
import { MarkdownFileTree } from './MarkdownFileTree';
import { MarkdownView } from './MarkdownView';
import {
  askToConfirm,
  fetchDocument,
  fetchFileList,
  saveDocumentText,
  updateExcludedFolders,
} from './requests';
import type { DocsChanged, MarkdownEntry, MarkdownFile } from './types';
import {
  formatModified,
  formatSize,
  isForProject,
  isInFolder,
  judgeRefresh,
  modifierLabel,
  touchesDocument,
  type DocumentSnapshot,
} from './workspaceRules';
import './docs.css';

export const DISCARD_QUESTION = 'Discard unsaved markdown changes?';
export const OVERWRITE_QUESTION =
  'This file was changed outside the app. Overwrite it with your edits?';
export const LOAD_DISK_QUESTION = 'Discard your edits and load the version on disk?';

const errorText = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

interface DocumentMeta {
  size: number | null;
  lastModified: string | null;
  name: string | null;
}
interface FileList {
  /** The project the entries belong to; null before the first answer. */
  projectId: string | null;
  entries: MarkdownEntry[];
  /** Bumped by every answer, so that the document is chosen again. */
  version: number;
}
const NO_ENTRIES: MarkdownEntry[] = [];

const NO_META: DocumentMeta = { size: null, lastModified: null, name: null };
const metaOf = (file: MarkdownFile): DocumentMeta => ({
  size: file.size ?? null,
  lastModified: file.lastModified ?? null,
  name: file.name ?? null,
});

const EDITABLE = '[contenteditable]:not([contenteditable="false"])';

/** True when the key went to a field where the history keys must type instead. */
function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    // From the attribute: \`isContentEditable\` would bring the page's style
    // up to date first, on every key typed into the editor.
    target.closest(EDITABLE) !== null
  );
}

/** The docs workspace of the active project; `/docs/<path>` names the open document. */
export function DocsWorkspace() {
  const params = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const slot = useTopBarSlot();
  const {
    activeProjectId,
    activeProject,
    loading: projectsLoading,
    reload: reloadProjects,
  } = useProjects();
  const documentPath = [params.path, params['*']].filter(Boolean).join('/');

  // ---- file list ----
  const [list, setList] = useState<FileList>({ projectId: null, entries: [], version: 0 });
  // A reload that shows the loading state (after excluding a folder or saving).
  const [normalReload, setNormalReload] = useState(false);
  const listSeq = useRef(0);
  // The projects are first known once their first load has ended; later
  // project reloads keep the tree on screen.
  const [projectsKnown, setProjectsKnown] = useState(false);
  if (!projectsLoading && !projectsKnown) setProjectsKnown(true);
  const listCurrent = list.projectId === activeProjectId;
  const entries = activeProjectId && listCurrent ? list.entries : NO_ENTRIES;
  const listLoading = !projectsKnown || (activeProjectId !== '' && (!listCurrent || normalReload));

  // ---- open document ----
  const [content, setContent] = useState('');
  const [draft, setDraft] = useState('');
  const [meta, setMeta] = useState<DocumentMeta>(NO_META);
  const [docLoading, setDocLoading] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editing, setEditing] = useState(false);
  const [layout, setLayout] = useState<EditorLayout>('split');
  const [editorFullScreen, setEditorFullScreen] = useState(false);
  const [readingFullScreen, setReadingFullScreen] = useState(false);
  const [isSaving, setIsSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [changedOnDisk, setChangedOnDisk] = useState(false);
  const [excludeError, setExcludeError] = useState<string | null>(null);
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

  /**
   * Loads the list of the active project, keeping the tree on screen (a newly
   * active project shows the loading state because the list is another
   * project's). Only the newest load is applied.
   */
  const loadList = useCallback(() => {
    const seq = ++listSeq.current;
    const projectId = activeProjectId;
    if (!projectId) return;
    fetchFileList(projectId)
      .then(
        (loaded) =>
          seq === listSeq.current &&
          setList((prev) => ({ projectId, entries: loaded, version: prev.version + 1 })),
        // A failure keeps the list, but never another project's.
        () =>
          seq === listSeq.current &&
          setList((prev) => ({
            projectId,
            entries: prev.projectId === projectId ? prev.entries : NO_ENTRIES,
            version: prev.version + 1,
          })),
      )
      .finally(() => seq === listSeq.current && setNormalReload(false));
  }, [activeProjectId]);

  /** A reload that shows the loading state. */
  const reloadListShowingLoading = useCallback(() => {
    setNormalReload(true);
    loadList();
  }, [loadList]);

  useEffect(() => {
    if (projectsKnown) loadList();
  }, [projectsKnown, loadList]);

  // ---- choosing the document to show ----
  useEffect(() => {
    if (listLoading) return;
    if (entries.length === 0) {
      if (documentPath) navigate('/docs', { replace: true });
      return;
    }
    if (documentPath && entries.some((e) => e.path === documentPath)) return;
    navigate(documentRoute(pickDefaultDocument(entries)) + location.hash, {
      replace: true,
      state: location.state,
    });
    // The choice is made when the list or the path changes, not on every navigation detail.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [list.version, listLoading, entries, documentPath]);

  // ---- loading the open document ----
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
      setExcludeError(null);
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
  }, [activeProjectId, documentPath]);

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

  // ---- outside changes ----
  const latest = useRef({
    activeProjectId,
    loadList,
    reloadListShowingLoading,
    refreshOpenDocument,
  });
  useEffect(() => {
    latest.current = { activeProjectId, loadList, reloadListShowingLoading, refreshOpenDocument };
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
  }, []);

  // ---- navigation between documents ----
  const openDocument = useCallback(
    async (path: string, fragment = ''): Promise<boolean> => {
      if (!path || path === snapshot.current.path) return true;
      if (snapshot.current.hasUnsavedChanges && !(await askToConfirm(DISCARD_QUESTION))) {
        return false;
      }
      navigate(documentRoute(path) + fragment);
      return true;
    },
    [navigate],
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

  const backTarget = historyTarget(history, -1);
  const forwardTarget = historyTarget(history, 1);
  const moveInHistory = useCallback(
    async (step: -1 | 1) => {
      const target = historyTarget(currentHistory(), step);
      if (!target) return;
      if (snapshot.current.hasUnsavedChanges && !(await askToConfirm(DISCARD_QUESTION))) return;
      navigate(target.delta);
    },
    [navigate],
  );

  // ---- excluding a folder ----
  const excludeFolderFromScan = useCallback(
    async (folder: string) => {
      if (!activeProject || !folder) return;
      const excluded = activeProject.excludedMarkdownFolders ?? [];
      if (excluded.includes(folder)) {
        setExcludeError(`Folder is already excluded: ${folder}`);
        return;
      }
      setExcludeError(null);
      try {
        await updateExcludedFolders(activeProject.id, [...excluded, folder]);
      } catch (reason) {
        setExcludeError(errorText(reason));
        return;
      }
      await reloadProjects();
      latest.current.reloadListShowingLoading();
      if (isInFolder(snapshot.current.path, folder)) navigate('/docs', { replace: true });
    },
    [activeProject, reloadProjects, navigate],
  );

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
        reloadListShowingLoading();
      }
    } catch (reason) {
      if (stillOpen()) setSaveError(errorText(reason));
    } finally {
      snapshot.current = { ...snapshot.current, isSaving: false };
      setIsSaving(false);
    }
  };
  const saveRef = useRef(saveDocument);
  useEffect(() => {
    saveRef.current = saveDocument;
  });

  const onDraftChange = (text: string) => {
    setDraft(text);
    if (saveError) setSaveError(null);
  };

  // ---- the host and the window ----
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
      event.preventDefault();
      // Older engines show their leave-page question only when this is set.
      event.returnValue = '';
    };
    window.addEventListener('beforeunload', onBeforeUnload);
    return () => window.removeEventListener('beforeunload', onBeforeUnload);
  }, [hasUnsavedChanges]);

  useEffect(() => {
    document.body.classList.toggle('markdown-view-fullscreen', readingFullScreen);
    document.body.classList.toggle('markdown-editor-fullscreen', editorFullScreen);
    return () => {
      document.body.classList.remove('markdown-view-fullscreen', 'markdown-editor-fullscreen');
    };
  }, [readingFullScreen, editorFullScreen]);

  const keys = useRef({ editing, readingFullScreen, editorFullScreen, moveInHistory });
  useEffect(() => {
    keys.current = { editing, readingFullScreen, editorFullScreen, moveInHistory };
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const { editing, readingFullScreen, editorFullScreen, moveInHistory } = keys.current;
      const mod = event.metaKey || event.ctrlKey;
      if (mod && !event.altKey && event.key.toLowerCase() === 's') {
        if (!editing) return;
        // Also keeps the web view's own save from running.
        event.preventDefault();
        void saveRef.current();
        return;
      }
      if (event.key === 'Escape') {
        if (event.defaultPrevented) return;
        if (editorFullScreen) setEditorFullScreen(false);
        else if (readingFullScreen) setReadingFullScreen(false);
        return;
      }
      if (event.defaultPrevented || isTypingTarget(event.target)) return;
      const back =
        (event.altKey && !mod && event.key === 'ArrowLeft') ||
        (event.metaKey && !event.altKey && event.key === '[');
      const forward =
        (event.altKey && !mod && event.key === 'ArrowRight') ||
        (event.metaKey && !event.altKey && event.key === ']');
      if (!back && !forward) return;
      event.preventDefault();
      void moveInHistory(back ? -1 : 1);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  // ---- drawing ----
  const tree = useMemo(() => buildFileTree(entries), [entries]);
  const openFromTree = useCallback((path: string) => void openDocument(path), [openDocument]);
  const excludeFromTree = useCallback(
    (folder: string) => void excludeFolderFromScan(folder),
    [excludeFolderFromScan],
  );
  const mod = modifierLabel();
  const fullScreen = readingFullScreen || editorFullScreen;

  if (!listLoading && entries.length === 0) {
    return (
      <section className="glass-panel markdown-empty-project">
        <span className="markdown-label">Documentation</span>
        <h1>This project does not expose any markdown files yet.</h1>
        <p>
          Select another project from the workspace switcher, or add markdown documents under the
          current project root to start browsing here.
        </p>
      </section>
    );
  }

  const historyButtons = (
    <HistoryButtons
      backPath={backTarget?.entry.path ?? null}
      forwardPath={forwardTarget?.entry.path ?? null}
      onBack={() => void moveInHistory(-1)}
      onForward={() => void moveInHistory(1)}
    />
  );
  const historyInHeader = readingFullScreen || !slot;

  return (
    <div className={`markdown-page-shell${fullScreen ? ' is-fullscreen' : ''}`}>
      {slot && !historyInHeader && createPortal(historyButtons, slot)}
      <aside className="markdown-file-sidebar" aria-hidden={fullScreen || undefined}>
        <span className="markdown-label">Documentation</span>
        {listLoading ? (
          <div className="markdown-spinner" role="status" aria-label="Loading documents">
            <Loader2 size={20} aria-hidden="true" />
          </div>
        ) : (
          <MarkdownFileTree
            nodes={tree}
            activePath={documentPath}
            onOpenFile={openFromTree}
            onExcludeFolder={excludeFromTree}
          />
        )}
        {excludeError && (
          <div className="markdown-exclude-error" role="alert">
            {excludeError}
          </div>
        )}
      </aside>

      <div className="markdown-main-column">
        {!documentPath ? (
          <div className="markdown-select-hint">
            <FileText size={40} aria-hidden="true" />
            <h2>Select a file from the tree</h2>
            <p>
              Choose a markdown document on the left or press <kbd>{mod} K</kbd> to jump straight to
              it.
            </p>
          </div>
        ) : (
          <>
            {!fullScreen && (
              <header className="markdown-file-header">
                <div className="markdown-file-header-left">
                  {historyInHeader && historyButtons}
                  <FileText size={16} aria-hidden="true" />
                  <span className="markdown-file-path">{documentPath}</span>
                  {hasUnsavedChanges && <span className="markdown-unsaved-badge">Unsaved</span>}
                </div>
                <div className="markdown-file-header-right">
                  {meta.lastModified && (
                    <span className="markdown-file-meta">{formatModified(meta.lastModified)}</span>
                  )}
                  {formatSize(meta.size) && (
                    <span className="markdown-file-meta">{formatSize(meta.size)}</span>
                  )}
                  {editing ? (
                    <>
                      <button
                        type="button"
                        className="markdown-header-button"
                        onClick={cancelEditing}
                      >
                        <X size={14} aria-hidden="true" />
                        Cancel
                      </button>
                      <button
                        type="button"
                        className={`markdown-header-button markdown-save-button${hasUnsavedChanges ? ' has-changes' : ''}${isSaving ? ' is-saving' : ''}`}
                        disabled={!hasUnsavedChanges || isSaving}
                        onClick={() => void saveDocument()}
                      >
                        <Check size={14} aria-hidden="true" />
                        {isSaving ? (
                          'Saving...'
                        ) : (
                          <>
                            Save <kbd>{mod} S</kbd>
                          </>
                        )}
                      </button>
                    </>
                  ) : (
                    <>
                      <button
                        type="button"
                        className="markdown-header-button"
                        onClick={() => setReadingFullScreen((on) => !on)}
                      >
                        <Maximize2 size={14} aria-hidden="true" />
                        Fullscreen
                      </button>
                      <button
                        type="button"
                        className="markdown-header-button markdown-edit-button"
                        disabled={docLoading || loadError !== null}
                        onClick={startEditing}
                      >
                        <Pencil size={14} aria-hidden="true" />
                        Edit Markdown
                      </button>
                    </>
                  )}
                </div>
              </header>
            )}
            {readingFullScreen && (
              <>
                <button
                  type="button"
                  className="markdown-exit-fullscreen"
                  aria-label="Exit fullscreen"
                  title="Exit fullscreen (Esc)"
                  onClick={() => setReadingFullScreen(false)}
                >
                  <Minimize2 size={16} aria-hidden="true" />
                </button>
                <div className="markdown-fullscreen-history">{historyButtons}</div>
              </>
            )}
            {/* Until the list of a newly active project is in, the path may
                name a document of the previous project. */}
            {docLoading || (listLoading && !listCurrent) ? (
              <div className="markdown-spinner" role="status" aria-label="Loading document">
                <Loader2 size={22} aria-hidden="true" />
              </div>
            ) : loadError !== null ? (
              <div className="markdown-load-error" role="alert">
                Error loading file: {loadError}
              </div>
            ) : (
              <div
                className={`markdown-content-shell${editorFullScreen ? ' is-editor-fullscreen' : ''}`}
              >
                {changedOnDisk && (
                  <div className="markdown-conflict-banner" role="alert">
                    <AlertTriangle size={16} aria-hidden="true" />
                    <span>This file was changed outside the app. Your unsaved edits are kept.</span>
                    <button type="button" onClick={() => void loadVersionOnDisk()}>
                      Load version on disk
                    </button>
                  </div>
                )}
                {editing && saveError && (
                  <div className="markdown-error-line" role="alert">
                    Save failed: {saveError}
                  </div>
                )}
                {editing ? (
                  <DocumentEditor
                    path={documentPath}
                    draft={draft}
                    onDraftChange={onDraftChange}
                    layout={layout}
                    onLayoutChange={setLayout}
                    fullScreen={editorFullScreen}
                    onToggleFullScreen={() => setEditorFullScreen((on) => !on)}
                    onInternalLink={followLink}
                  />
                ) : (
                  <div className="markdown-reading-row">
                    <article className="markdown-reading-document">
                      <MarkdownView content={content} basePath={documentPath} />
                    </article>
                  </div>
                )}
              </div>
            )}
          </>
        )}
      </div>
    </div>
  );
}
