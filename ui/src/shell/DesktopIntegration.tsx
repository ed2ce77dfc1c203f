import { FolderPlus, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useLocation, useNavigate } from 'react-router';
import {
  encodePathSegments,
  invokeDesktopCommand,
  isDesktopApp,
  listenDragDrop,
  listenHostEvent,
  type DroppedPath,
} from '../bridge';
import { QUICK_SEARCH_EVENT, RELOAD_EVENT } from './events';
import { useGuardedLeave } from './useLeaveGuard';
import { UpdateProgressToast } from './UpdateProgressToast';
import { nextShownProgress, type UpdateProgress } from './updateProgress';
import { useProjects } from './useProjects';

const NOTICE_MS = 4000;
const FINISHED_CARD_MS = 6000;

/** Payload of the host's "open-project" event. */
interface OpenProject {
  projectId: string;
  /** Project-relative path of a document to open; empty for the project's start. */
  path: string;
}

const errorText = (reason: unknown) => (reason instanceof Error ? reason.message : String(reason));

/**
 * Wires the window to the desktop host: watching the active project, menu
 * actions, folders dropped on the window, short notices and the progress of
 * a self-update. Draws nothing outside the desktop app.
 */
export function DesktopIntegration() {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const { activeProjectId, reload, selectProject } = useProjects();
  const leave = useGuardedLeave();

  const [isDragging, setIsDragging] = useState(false);
  // A new object per notice, so that the same text shown twice restarts its time.
  const [notice, setNotice] = useState<{ text: string } | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);

  // Host events are subscribed once; their handlers reach the current path,
  // navigation and reload through this (the router's navigate function may
  // change with the location).
  const current = useRef({ pathname, navigate, reload, leave, selectProject });
  useEffect(() => {
    current.current = { pathname, navigate, reload, leave, selectProject };
  }, [pathname, navigate, reload, leave, selectProject]);

  // Issued in the order the active project changes; the host keeps one watch.
  useEffect(() => {
    if (!isDesktopApp()) return;
    if (!activeProjectId) {
      invokeDesktopCommand('unwatch_project').catch(() => {});
      return;
    }
    invokeDesktopCommand('watch_project', { projectId: activeProjectId }).catch((reason) =>
      setNotice({ text: `File watching is off: ${errorText(reason)}` }),
    );
  }, [activeProjectId]);

  useEffect(
    () =>
      listenHostEvent<unknown>('menu-action', (action) => {
        const { pathname, navigate, reload, leave } = current.current;
        if (action === 'new-project') {
          leave(() => navigate('/projects', { state: { newProject: true } }));
        } else if (action === 'reload') {
          void reload();
          window.dispatchEvent(new Event(RELOAD_EVENT));
        } else if (action === 'quick-search') {
          if (pathname.startsWith('/docs')) window.dispatchEvent(new Event(QUICK_SEARCH_EVENT));
          else navigate('/docs', { state: { openQuickSearch: true } });
        }
      }),
    [],
  );

  // A later `scrivlet FOLDER` handed its folder (or document) to this
  // window; the host registered it already.
  useEffect(
    () =>
      listenHostEvent<OpenProject>('open-project', ({ projectId, path }) => {
        const { navigate, reload, leave, selectProject } = current.current;
        leave(() => {
          void reload().then(() => {
            selectProject(projectId);
            navigate(path ? `/docs/${encodePathSegments(path)}` : '/docs');
          });
        });
      }),
    [],
  );

  useEffect(
    () =>
      listenDragDrop(({ type, paths = [] }) => {
        if (type === 'enter' || type === 'over') {
          setIsDragging(true);
          return;
        }
        setIsDragging(false);
        if (type !== 'drop' || paths.length === 0) return;
        if (paths.length > 1) {
          setNotice({ text: 'Drop one folder at a time to add a project.' });
          return;
        }
        invokeDesktopCommand<DroppedPath>('inspect_dropped_path', { path: paths[0] }).then(
          (dropped) => {
            if (!dropped.isDirectory) {
              setNotice({
                text: `"${dropped.name}" is a file. Drop a folder to add it as a project.`,
              });
              return;
            }
            const { navigate, leave } = current.current;
            leave(() =>
              navigate('/projects', {
                state: { prefillProject: { folderPath: dropped.path, name: dropped.name } },
              }),
            );
          },
          (reason) => setNotice({ text: errorText(reason) }),
        );
      }),
    [],
  );

  useEffect(
    () =>
      listenHostEvent<UpdateProgress>('update-progress', (payload) =>
        setProgress(nextShownProgress(payload)),
      ),
    [],
  );

  useEffect(() => {
    if (!notice) return;
    const timer = window.setTimeout(() => setNotice(null), NOTICE_MS);
    return () => window.clearTimeout(timer);
  }, [notice]);

  useEffect(() => {
    if (progress?.phase !== 'finished') return;
    const timer = window.setTimeout(() => setProgress(null), FINISHED_CARD_MS);
    return () => window.clearTimeout(timer);
  }, [progress]);

  return (
    <>
      {isDragging && (
        <div className="desktop-drop-overlay">
          <div className="desktop-drop-overlay-card">
            <FolderPlus size={22} aria-hidden="true" />
            <span>Drop a folder to add it as a project</span>
          </div>
        </div>
      )}
      {(notice || progress) && (
        <div className="desktop-toasts">
          {notice && (
            <div className="desktop-notice" role="status">
              <span className="desktop-notice-text">{notice.text}</span>
              <button
                type="button"
                className="desktop-notice-close"
                aria-label="Dismiss"
                title="Dismiss"
                onClick={() => setNotice(null)}
              >
                <X size={16} aria-hidden="true" />
              </button>
            </div>
          )}
          {progress && <UpdateProgressToast progress={progress} />}
        </div>
      )}
    </>
  );
}
