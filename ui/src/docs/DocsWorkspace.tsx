import {
  AlertTriangle,
  FileClock,
  FileQuestion,
  FileText,
  FileX,
  FolderCog,
  FolderPlus,
  Loader2,
  GitCompare,
  Minimize2,
  Search,
  X,
} from 'lucide-react';
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { useLocation, useNavigate, useParams } from 'react-router';
import { FindInDocument } from '../search/FindInDocument';
import { QuickSearch } from '../search/QuickSearch';
import type { JumpTarget } from '../search/search';
import { useFindInDocument, type PendingJump } from '../search/useFindInDocument';
import { useSearchIndex } from '../search/useSearchIndex';
import { useTopBarSlot } from '../shell/topBarSlot';
import { useProjects } from '../shell/useProjects';
import { useTheme } from '../shell/useTheme';
import { useChangedDocuments } from './changes/useChangedDocuments';
import { useDiskMerge } from './changes/useDiskMerge';
import { useReadTracking } from './changes/useReadTracking';
import { DocumentEditor } from './DocumentEditor';
import { DocumentMap } from './DocumentMap';
import { buildFileTree, type TreeNode } from './fileTree';
import { HistoryButtons } from './HistoryButtons';
import { formatDraftTime } from './drafts/keptDraft';
import { MarkdownFileTree } from './MarkdownFileTree';
import { MarkdownView } from './MarkdownView';
import { DocumentHeader } from './workspace/DocumentHeader';
import { useDocumentExport } from './workspace/useDocumentExport';
import { useDocumentHistory } from './workspace/useDocumentHistory';
import { useFileList } from './workspace/useFileList';
import { useHostSync } from './workspace/useHostSync';
import { useOpenDocument } from './workspace/useOpenDocument';
import { useReadingPosition } from './workspace/useReadingPosition';
import { useSearchOpeners } from './workspace/useSearchOpeners';
import { useFullScreen, useWorkspaceKeys } from './workspace/useWorkspaceKeys';
import { formatModified, formatSize, modifierLabel } from './workspaceRules';
import './docs.css';
import './changes/changes.css';
import { RegistryError } from './RegistryError';

// Shown on demand (a changed document's changes, a merge's conflicts): they
// load when first needed, not with the page.
const ChangesView = lazy(() =>
  import('./changes/ChangesView').then((m) => ({ default: m.ChangesView })),
);
const MergePanel = lazy(() =>
  import('./changes/MergePanel').then((m) => ({ default: m.MergePanel })),
);

/**
 * The docs workspace of the active project; `/docs/<path>` names the open
 * document. Each concern is a hook of docs/workspace/; this puts them together
 * and draws them.
 */
export function DocsWorkspace() {
  const params = useParams();
  const slot = useTopBarSlot();
  const { activeProjectId, activeProject, projects, loading, error, reload } = useProjects();
  const navigate = useNavigate();
  const documentPath = [params.path, params['*']].filter(Boolean).join('/');

  const fullScreen = useFullScreen();
  // The list is made after the document, whose unsaved edits it must keep open.
  const reloadListAfterSave = useRef((text: string) => void text);
  const doc = useOpenDocument(activeProjectId, documentPath, {
    fullScreen,
    onSaved: (text) => reloadListAfterSave.current(text),
  });
  const list = useFileList({
    projectId: activeProjectId,
    project: activeProject,
    projectsLoading: loading,
    reloadProjects: reload,
    documentPath,
    keepDocument: doc.hasUnsavedChanges,
  });
  const changed = useChangedDocuments(activeProjectId);
  const documentReady =
    !!documentPath && !doc.loading && doc.loadError === null && !(list.loading && !list.current);
  const reading = useReadTracking({
    projectId: activeProjectId,
    path: documentPath,
    content: doc.content,
    ready: documentReady,
    editing: doc.editing,
    onRecorded: changed.refresh,
  });
  const diskMerge = useDiskMerge(activeProjectId, documentPath, doc, reading.accept);
  const [changesShown, setChangesShown] = useState(false);
  if (changesShown && (!reading.changed || doc.editing)) setChangesShown(false);
  const [changedOnly, setChangedOnly] = useState(false);
  useEffect(() => {
    reloadListAfterSave.current = (text) => {
      reading.accept(text);
      list.reloadShowingLoading();
    };
  });
  const known = useMemo(
    () => (list.loading ? null : new Set(list.entries.map((e) => e.path))),
    [list.loading, list.entries],
  );
  const history = useDocumentHistory(
    activeProjectId,
    documentPath,
    doc.snapshot,
    (path) => known === null || known.has(path),
  );
  const mainColumn = useRef<HTMLDivElement>(null);
  const [mainColumnElement, setMainColumnElement] = useState<HTMLDivElement | null>(null);
  const mainColumnRef = useCallback((element: HTMLDivElement | null) => {
    mainColumn.current = element;
    setMainColumnElement(element);
  }, []);
  const documentShown = !!documentPath && !doc.loading && doc.loadError === null;
  const { theme } = useTheme();
  const exporter = useDocumentExport({
    projectId: activeProjectId,
    projectRoot: activeProject?.folderPath,
    path: documentPath,
    name: doc.meta.name,
    content: doc.content,
    theme,
  });
  useReadingPosition(mainColumn, documentShown);

  // ---- quick search, find and the document map ----
  const [quickSearchOpen, setQuickSearchOpen] = useState(false);
  // The texts are fetched from the first time quick search opens on.
  const [searchWanted, setSearchWanted] = useState(false);
  const openQuickSearch = useCallback(() => {
    setSearchWanted(true);
    setQuickSearchOpen(true);
  }, []);
  const closeQuickSearch = useCallback(() => setQuickSearchOpen(false), []);
  const search = useSearchIndex(list.entries, list.contents, searchWanted);
  const [pendingJump, setPendingJump] = useState<PendingJump | null>(null);
  const [mapCollapsed, setMapCollapsed] = useState(false);
  const [readingContainer, setReadingContainer] = useState<HTMLElement | null>(null);
  const [previewContainer, setPreviewContainer] = useState<HTMLElement | null>(null);
  const [previewScroller, setPreviewScroller] = useState<HTMLElement | null>(null);
  const find = useFindInDocument({
    text: doc.editing ? doc.draft : doc.content,
    documentPath,
    container: doc.editing ? previewContainer : readingContainer,
    scroller: doc.editing ? previewScroller : mainColumnElement,
    pendingJump,
    onJumpDone: () => setPendingJump(null),
    onJumpStart: () => setMapCollapsed(false),
  });
  const { openDocumentAndWait } = history;
  const openResult = useCallback(
    async (path: string, jump: JumpTarget | null) => {
      if (!(await openDocumentAndWait(path))) return false;
      setPendingJump(jump ? { path, query: jump.text, occurrence: jump.occurrence } : null);
      return true;
    },
    [openDocumentAndWait],
  );
  const { focus: focusFind } = find;
  useSearchOpeners({
    ready: !!documentPath || (!list.loading && list.entries.length === 0),
    quickSearchOpen,
    openQuickSearch,
    renderedVisible: documentShown && (!doc.editing || doc.layout !== 'source'),
    focusFind: () => {
      setMapCollapsed(false);
      focusFind();
    },
  });
  const location = useLocation();
  const fragment = useMemo(() => {
    try {
      return decodeURIComponent(location.hash.replace(/^#/, ''));
    } catch {
      return location.hash.replace(/^#/, '');
    }
  }, [location.hash]);
  const quickSearch = (
    <QuickSearch
      open={quickSearchOpen}
      onClose={closeQuickSearch}
      search={search}
      openPath={documentPath}
      changed={changed.paths}
      onOpenResult={openResult}
      formatSize={formatSize}
      formatModified={formatModified}
    />
  );
  const documentMap = (
    text: string,
    container: HTMLElement | null,
    scroller: HTMLElement | null,
  ) => (
    <DocumentMap
      text={text}
      container={container}
      scroller={scroller}
      fragment={fragment}
      collapsed={mapCollapsed}
      onToggleCollapsed={() => setMapCollapsed((on) => !on)}
      find={<FindInDocument find={find} />}
    />
  );
  useHostSync({
    projectId: activeProjectId,
    loadList: list.load,
    refreshDocument: doc.refresh,
    snapshot: doc.snapshot,
    hasUnsavedChanges: doc.hasUnsavedChanges,
  });
  useWorkspaceKeys({
    editing: doc.editing,
    fullScreen,
    save: doc.save,
    moveInHistory: history.moveInHistory,
  });

  const tree = useMemo(() => buildFileTree(list.entries), [list.entries]);
  // The filter lists the changed documents by their paths, newest change first.
  const changedRows = useMemo<TreeNode[]>(
    () => changed.documents.map((d) => ({ kind: 'file', name: d.path, path: d.path })),
    [changed.documents],
  );
  const anyFullScreen = fullScreen.reading || fullScreen.editor;
  const draftShown = !doc.editing && doc.offeredDraft !== 'checking' ? doc.offeredDraft : null;

  if (!loading && error && projects.length === 0) return <RegistryError error={error} />;

  if (!loading && projects.length === 0) {
    return (
      <section className="glass-panel markdown-empty-project markdown-welcome">
        <span className="markdown-label">Welcome</span>
        <h1>Welcome to Scrivlet</h1>
        <p>
          Add a project folder to start reading its Markdown documentation: every document in it is
          listed here, rendered, searchable and editable.
        </p>
        <button
          type="button"
          className="markdown-welcome-add"
          onClick={() => void navigate('/projects', { state: { newProject: true } })}
        >
          <FolderPlus size={16} aria-hidden="true" />
          Add a project
        </button>
      </section>
    );
  }

  if (!loading && !activeProjectId) {
    // Every project is disabled: there is no project whose files could be listed.
    return (
      <section className="glass-panel markdown-empty-project markdown-welcome">
        <span className="markdown-label">Documentation</span>
        <h1>No project is enabled</h1>
        <p>Enable a project on the Projects page to browse its documentation here.</p>
        <button
          type="button"
          className="markdown-welcome-add"
          onClick={() => void navigate('/projects')}
        >
          <FolderCog size={16} aria-hidden="true" />
          Open Projects
        </button>
      </section>
    );
  }

  if (!list.loading && list.entries.length === 0 && !doc.hasUnsavedChanges) {
    return (
      <>
        <section className="glass-panel markdown-empty-project">
          <span className="markdown-label">Documentation</span>
          <h1>This project does not expose any markdown files yet.</h1>
          <p>
            Select another project from the workspace switcher, or add markdown documents under the
            current project root to start browsing here.
          </p>
        </section>
        {quickSearch}
      </>
    );
  }

  const { moveInHistory } = history;
  const historyButtons = (
    <HistoryButtons
      backPath={history.backTarget?.entry.path ?? null}
      forwardPath={history.forwardTarget?.entry.path ?? null}
      onBack={() => void moveInHistory(-1)}
      onForward={() => void moveInHistory(1)}
    />
  );
  const historyInHeader = fullScreen.reading || !slot;

  return (
    <div className={`markdown-page-shell${anyFullScreen ? ' is-fullscreen' : ''}`}>
      {slot && !historyInHeader && createPortal(historyButtons, slot)}
      <aside className="markdown-file-sidebar" aria-hidden={anyFullScreen || undefined}>
        <span className="markdown-label">Documentation</span>
        <button type="button" className="markdown-search-button" onClick={openQuickSearch}>
          <Search size={14} aria-hidden="true" />
          <span>Search document content</span>
          <kbd>{modifierLabel()} K</kbd>
        </button>
        {list.loading ? (
          <div className="markdown-spinner" role="status" aria-label="Loading documents">
            <Loader2 size={20} aria-hidden="true" />
          </div>
        ) : (
          <>
            <button
              type="button"
              className={`markdown-changed-filter${changedOnly ? ' is-on' : ''}`}
              aria-pressed={changedOnly}
              onClick={() => setChangedOnly((on) => !on)}
              title="List only the documents changed on disk since you last read them"
            >
              <GitCompare size={13} aria-hidden="true" />
              <span>Changed</span>
              <span className="markdown-changed-count">{changed.documents.length}</span>
            </button>
            {changedOnly && changedRows.length === 0 ? (
              <p className="markdown-changed-none">No document changed since you last read it.</p>
            ) : (
              <MarkdownFileTree
                nodes={changedOnly ? changedRows : tree}
                label={changedOnly ? 'Changed documents, newest change first' : 'Documents'}
                activePath={documentPath}
                onOpenFile={history.openDocument}
                onExcludeFolder={list.excludeFolder}
                changed={changed.paths}
              />
            )}
          </>
        )}
        {list.excludeError && (
          <div className="markdown-exclude-error" role="alert">
            {list.excludeError}
          </div>
        )}
      </aside>

      <div className="markdown-main-column" ref={mainColumnRef}>
        {!documentPath ? (
          <div className="markdown-select-hint">
            <FileText size={40} aria-hidden="true" />
            <h2>Select a file from the tree</h2>
            <p>
              Choose a markdown document on the left or press <kbd>{modifierLabel()} K</kbd> to jump
              straight to it.
            </p>
          </div>
        ) : (
          <>
            {!anyFullScreen && (
              <DocumentHeader
                path={documentPath}
                history={historyInHeader ? historyButtons : null}
                meta={doc.meta}
                editing={doc.editing}
                hasUnsavedChanges={doc.hasUnsavedChanges}
                isSaving={doc.isSaving}
                // Editing over a kept draft would replace it in the store.
                canEdit={!doc.loading && doc.loadError === null && doc.offeredDraft === null}
                editTitle={draftShown ? 'Restore or discard the unsaved draft first' : undefined}
                onCancel={doc.cancelEditing}
                onSave={() => void doc.save()}
                onFullScreen={() => fullScreen.setReading((on) => !on)}
                onEdit={doc.startEditing}
                exporter={exporter}
                canExport={documentShown && doc.meta.lastModified !== null}
              />
            )}
            {fullScreen.reading && (
              <>
                <button
                  type="button"
                  className="markdown-exit-fullscreen"
                  aria-label="Exit fullscreen"
                  title="Exit fullscreen (Esc)"
                  onClick={() => fullScreen.setReading(false)}
                >
                  <Minimize2 size={16} aria-hidden="true" />
                </button>
                <div className="markdown-fullscreen-history">{historyButtons}</div>
              </>
            )}
            {/* Until the list of a newly active project is in, the path may
                name a document of the previous project. */}
            {doc.loading || (list.loading && !list.current) ? (
              // Shown only when loading lasts, so a quick open does not flash it.
              <div
                className="markdown-spinner is-delayed"
                role="status"
                aria-label="Loading document"
              >
                <Loader2 size={22} aria-hidden="true" />
              </div>
            ) : doc.loadError !== null ? (
              <div className="markdown-load-error" role="alert">
                Error loading file: {doc.loadError}
              </div>
            ) : (
              <div
                className={`markdown-content-shell${fullScreen.editor ? ' is-editor-fullscreen' : ''}`}
              >
                {history.missingPath !== null && (
                  <div className="markdown-missing-notice" role="alert">
                    <FileQuestion size={16} aria-hidden="true" />
                    <span>Document not found: {history.missingPath}</span>
                    <button type="button" aria-label="Dismiss" onClick={history.dismissMissing}>
                      <X size={14} aria-hidden="true" />
                    </button>
                  </div>
                )}
                {draftShown && (
                  <div className="markdown-draft-notice" role="status">
                    <FileClock size={16} aria-hidden="true" />
                    <span>Unsaved draft from {formatDraftTime(draftShown.savedAt)}</span>
                    <button
                      type="button"
                      className="markdown-draft-restore"
                      onClick={() => void doc.restoreOfferedDraft()}
                    >
                      Restore draft
                    </button>
                    <button type="button" onClick={doc.discardOfferedDraft}>
                      Discard draft
                    </button>
                  </div>
                )}
                {doc.missingOnDisk && doc.hasUnsavedChanges && (
                  <div className="markdown-deleted-banner" role="alert">
                    <FileX size={16} aria-hidden="true" />
                    <span>
                      This file was deleted on disk. Your edits are kept; saving creates it again.
                    </span>
                  </div>
                )}
                {doc.changedOnDisk && (
                  <div className="markdown-conflict-banner" role="alert">
                    <AlertTriangle size={16} aria-hidden="true" />
                    <span>
                      {diskMerge.merge.state === 'conflicts'
                        ? 'This file was changed outside the app, in places you edited too. Your unsaved edits are kept.'
                        : 'This file was changed outside the app. Your unsaved edits are kept.'}
                    </span>
                    <button type="button" onClick={() => void doc.loadVersionOnDisk()}>
                      Load version on disk
                    </button>
                  </div>
                )}
                {doc.editing && diskMerge.merge.state === 'conflicts' && (
                  <Suspense fallback={null}>
                    <MergePanel controls={diskMerge} />
                  </Suspense>
                )}
                {doc.editing && diskMerge.merge.state === 'merged' && (
                  <div className="markdown-merge-notice" role="status">
                    <GitCompare size={16} aria-hidden="true" />
                    <span>
                      {diskMerge.merge.conflicts === 0
                        ? 'This file was changed outside the app; its changes were merged with your edits. Save to keep the result.'
                        : 'The merged text is in the editor. Save to keep it.'}
                    </span>
                    <button type="button" aria-label="Dismiss" onClick={diskMerge.dismiss}>
                      <X size={14} aria-hidden="true" />
                    </button>
                  </div>
                )}
                {!doc.editing && reading.changed && (
                  <div className="markdown-changed-bar" role="status">
                    <GitCompare size={16} aria-hidden="true" />
                    <span>
                      {reading.changed.live
                        ? 'Changed on disk while you were reading it'
                        : 'Changed on disk since you last read it'}
                    </span>
                    <button
                      type="button"
                      aria-expanded={changesShown}
                      onClick={() => setChangesShown((on) => !on)}
                    >
                      {changesShown ? 'Hide changes' : 'Show changes'}
                    </button>
                    <button type="button" onClick={reading.markAsRead}>
                      Mark as read
                    </button>
                  </div>
                )}
                {exporter.notice && (
                  <div className="markdown-export-notice" role="status">
                    {exporter.notice}
                  </div>
                )}
                {exporter.shellError && (
                  <div className="markdown-error-line" role="alert">
                    Could not open the file: {exporter.shellError}
                  </div>
                )}
                {doc.editing && doc.saveError ? (
                  <div className="markdown-error-line" role="alert">
                    Save failed: {doc.saveError}
                  </div>
                ) : (
                  exporter.error && (
                    <div className="markdown-error-line" role="alert">
                      Export failed: {exporter.error}
                    </div>
                  )
                )}
                {doc.editing ? (
                  <DocumentEditor
                    path={documentPath}
                    draft={doc.draft}
                    onDraftChange={doc.changeDraft}
                    layout={doc.layout}
                    onLayoutChange={doc.setLayout}
                    fullScreen={fullScreen.editor}
                    onToggleFullScreen={() => fullScreen.setEditor((on) => !on)}
                    onInternalLink={history.openDocument}
                    previewContainerRef={setPreviewContainer}
                    previewScrollerRef={setPreviewScroller}
                    map={documentMap(doc.draft, previewContainer, previewScroller)}
                  />
                ) : (
                  <div className={`markdown-reading-row${mapCollapsed ? ' is-map-collapsed' : ''}`}>
                    <article className="markdown-reading-document" ref={setReadingContainer}>
                      {changesShown && reading.changed ? (
                        reading.changed.before === null ? (
                          <p className="changes-not-kept" role="status">
                            The version you last read is no longer kept, so its changes cannot be
                            shown. Mark the document as read to compare against this version next
                            time.
                          </p>
                        ) : (
                          <Suspense fallback={<p className="changes-wait">Comparing…</p>}>
                            <ChangesView
                              before={reading.changed.before}
                              after={reading.changed.after}
                              basePath={documentPath}
                              onInternalLink={history.openDocument}
                            />
                          </Suspense>
                        )
                      ) : (
                        <MarkdownView
                          content={doc.content}
                          basePath={documentPath}
                          onInternalLink={history.openDocument}
                        />
                      )}
                    </article>
                    {documentMap(doc.content, readingContainer, mainColumnElement)}
                  </div>
                )}
              </div>
            )}
          </>
        )}
      </div>
      {quickSearch}
    </div>
  );
}
