import { useEffect, useState } from 'react';
import { useLocation } from 'react-router';
import type { Project } from '../bridge';
import { loadProjects } from './loadProjects';

type LoadState =
  { kind: 'loading' } | { kind: 'ready'; projects: Project[] } | { kind: 'error'; message: string };

/** Stand-in page until the application frame arrives: the registered projects. */
export function ProjectListPage() {
  const location = useLocation();
  const [state, setState] = useState<LoadState>({ kind: 'loading' });

  useEffect(() => {
    let cancelled = false;
    loadProjects().then(
      (projects) => !cancelled && setState({ kind: 'ready', projects }),
      (error: unknown) =>
        !cancelled &&
        setState({
          kind: 'error',
          message: error instanceof Error ? error.message : String(error),
        }),
    );
    return () => {
      cancelled = true;
    };
  }, []);

  return (
    <main className="placeholder-page" data-testid="placeholder-page" data-path={location.pathname}>
      <h1 className="display">Projects</h1>
      {state.kind === 'loading' && <p data-testid="project-list-loading">Loading projects…</p>}
      {state.kind === 'error' && (
        <p className="error" role="alert" data-testid="project-list-error">
          {state.message}
        </p>
      )}
      {state.kind === 'ready' && state.projects.length === 0 && (
        <p data-testid="project-list-empty">
          No projects saved yet. Add one with an absolute folder path to start browsing docs.
        </p>
      )}
      {state.kind === 'ready' && state.projects.length > 0 && (
        <ul className="project-list" data-testid="project-list">
          {state.projects.map((project) => (
            <li
              key={project.id}
              data-project-id={project.id}
              data-enabled={String(project.enabled)}
            >
              <span className="project-name">{project.name}</span>
              <code className="project-path">{project.folderPath}</code>
            </li>
          ))}
        </ul>
      )}
    </main>
  );
}
