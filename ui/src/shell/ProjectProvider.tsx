import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Project } from '../bridge';
import { ACTIVE_PROJECT_KEY, pickActiveProjectId, splitLaunchProject } from './activeProject';
import { loadProjects } from './loadProjects';
import { ProjectContext, type ProjectContextValue } from './useProjects';

/**
 * The project the host opened the window on becomes the remembered one, and
 * leaves the address before the router reads it. Runs before the first
 * render of the routes; a second run finds it remembered.
 */
function takeLaunchProject(): void {
  const { id, search } = splitLaunchProject(window.location.search);
  if (!id) return;
  localStorage.setItem(ACTIVE_PROJECT_KEY, id);
  const { pathname, hash } = window.location;
  window.history.replaceState(window.history.state, '', pathname + search + hash);
}

export function ProjectProvider({ children }: { children: ReactNode }) {
  const [projects, setProjects] = useState<Project[]>([]);
  const [activeProjectId, setActiveProjectId] = useState(() => {
    takeLaunchProject();
    return localStorage.getItem(ACTIVE_PROJECT_KEY) ?? '';
  });
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  // reload and selectProject are awaited by pages and must see the list and
  // id of the moment, not those of the render that created them.
  const latest = useRef({ projects, activeProjectId });

  const activate = useCallback((id: string) => {
    latest.current.activeProjectId = id;
    setActiveProjectId(id);
    if (id) localStorage.setItem(ACTIVE_PROJECT_KEY, id);
    else localStorage.removeItem(ACTIVE_PROJECT_KEY);
  }, []);

  // Overlapping loads are not cancelled: whichever finishes last sets the list.
  const load = useCallback(
    () =>
      loadProjects()
        .then(
          (list) => {
            latest.current.projects = list;
            setProjects(list);
            activate(
              pickActiveProjectId(list, [
                latest.current.activeProjectId,
                localStorage.getItem(ACTIVE_PROJECT_KEY),
              ]),
            );
          },
          (reason: unknown) => setError(reason instanceof Error ? reason.message : String(reason)),
        )
        .finally(() => setLoading(false)),
    [activate],
  );

  const reload = useCallback(() => {
    setLoading(true);
    setError(null);
    return load();
  }, [load]);

  const selectProject = useCallback(
    (id: string) => activate(pickActiveProjectId(latest.current.projects, [id])),
    [activate],
  );

  // The first load; `loading` starts out true.
  useEffect(() => {
    void load();
  }, [load]);

  const value = useMemo<ProjectContextValue>(() => {
    const enabledProjects = projects.filter((p) => p.enabled);
    return {
      projects,
      enabledProjects,
      activeProjectId,
      activeProject: projects.find((p) => p.id === activeProjectId),
      loading,
      error,
      reload,
      selectProject,
    };
  }, [projects, activeProjectId, loading, error, reload, selectProject]);

  return <ProjectContext.Provider value={value}>{children}</ProjectContext.Provider>;
}
