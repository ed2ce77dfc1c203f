import type { Project } from '../bridge';

/** Local-storage key of the active project's id; absent when there is none. */
export const ACTIVE_PROJECT_KEY = 'scrivlet.activeProjectId';

/**
 * The project to make active: the first candidate that names an enabled
 * project, else the first enabled project, else none (empty text).
 */
export function pickActiveProjectId(
  projects: readonly Pick<Project, 'id' | 'enabled'>[],
  candidates: readonly (string | null | undefined)[],
): string {
  const enabled = projects.filter((p) => p.enabled);
  const chosen = candidates.find((id) => id && enabled.some((p) => p.id === id));
  return chosen ?? enabled[0]?.id ?? '';
}

/**
 * Query parameter of the page address with which the host opens the window
 * on a project (`scrivlet FOLDER`).
 */
export const LAUNCH_PROJECT_PARAM = 'project';

/**
 * The project the window was opened on, if any, and the query without it
 * (with its "?" when something remains).
 */
export function splitLaunchProject(search: string): { id: string | null; search: string } {
  const params = new URLSearchParams(search);
  const id = params.get(LAUNCH_PROJECT_PARAM);
  params.delete(LAUNCH_PROJECT_PARAM);
  const rest = params.toString();
  return { id: id || null, search: rest ? `?${rest}` : '' };
}
