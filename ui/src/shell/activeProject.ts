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
