// The Markdown files of the active project: the list, loaded once the
// projects are known and again on request (only the newest answer is
// applied); the document shown when the route names none of them (a
// document deleted on disk stays open while it holds unsaved edits); and the
// folders the reader excludes from the scan.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import type { Project } from '../../bridge';
import { documentRoute } from '../../markdown';
import { pickDefaultDocument } from '../fileTree';
import { fetchFileList, updateExcludedFolders } from '../requests';
import type { MarkdownEntry } from '../types';
import { errorText, isInFolder } from '../workspaceRules';

interface FileList {
  /** The project the entries belong to; null before the first answer. */
  projectId: string | null;
  entries: MarkdownEntry[];
  /** Bumped by every answer, so that the document is chosen again. */
  version: number;
}
const NO_ENTRIES: MarkdownEntry[] = [];

export interface FileListOptions {
  /** The active project's id; "" for none. */
  projectId: string;
  project: Project | undefined;
  /** True while the projects load. */
  projectsLoading: boolean;
  reloadProjects(): Promise<void>;
  /** The path the route names; "" for none. */
  documentPath: string;
  /** Keeps the route's document open even when the list no longer holds it. */
  keepDocument: boolean;
}

export interface FileListState {
  /** The active project's files; none while another project's list is shown. */
  entries: MarkdownEntry[];
  /** False while the list is another project's (a newly active one's is on its way). */
  current: boolean;
  loading: boolean;
  /** Loads the list again, keeping the tree on screen. */
  load(): void;
  /** Loads the list again, showing the loading state (after a folder or a document changed). */
  reloadShowingLoading(): void;
  /** Excludes a folder from the project's scan. */
  excludeFolder(folder: string): void;
  /** Why the last exclusion failed; cleared when another document is asked for. */
  excludeError: string | null;
}

export function useFileList({
  projectId: activeProjectId,
  project: activeProject,
  projectsLoading,
  reloadProjects,
  documentPath,
  keepDocument,
}: FileListOptions): FileListState {
  const location = useLocation();
  const navigate = useNavigate();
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
    if (documentPath && keepDocument) return;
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
  }, [list.version, listLoading, entries, documentPath, keepDocument]);

  // ---- excluding a folder ----
  const [excludeError, setExcludeError] = useState<string | null>(null);
  const docKey = documentPath ? `${activeProjectId}\n${documentPath}` : null;
  const [askedKey, setAskedKey] = useState<string | null>(null);
  if (docKey !== askedKey) {
    setAskedKey(docKey);
    if (docKey) setExcludeError(null);
  }
  // What is open, and the reload to use, once the project has been updated.
  const latest = useRef({ documentPath, reloadListShowingLoading });
  useEffect(() => {
    latest.current = { documentPath, reloadListShowingLoading };
  });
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
      if (isInFolder(latest.current.documentPath, folder)) navigate('/docs', { replace: true });
    },
    [activeProject, reloadProjects, navigate],
  );
  const excludeFolder = useCallback(
    (folder: string) => void excludeFolderFromScan(folder),
    [excludeFolderFromScan],
  );

  return {
    entries,
    current: listCurrent,
    loading: listLoading,
    load: loadList,
    reloadShowingLoading: reloadListShowingLoading,
    excludeFolder,
    excludeError,
  };
}
