// The document last shown in each project, so that starting the app again
// (or coming back to a project) opens it instead of the default one. Kept in
// the page's local storage; a storage that fails only loses the memory.

const KEY = 'scrivlet.lastDocuments';
/** Projects remembered; the ones shown longest ago go first. */
const MAX_PROJECTS = 50;

type Remembered = Record<string, string>;

function read(storage: Storage): Remembered {
  try {
    const value = JSON.parse(storage.getItem(KEY) ?? '{}') as unknown;
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
    return Object.fromEntries(
      Object.entries(value).filter((pair): pair is [string, string] => typeof pair[1] === 'string'),
    );
  } catch {
    return {};
  }
}

/** The document last shown in the project; "" when none is remembered. */
export function lastDocument(projectId: string, storage: Storage = localStorage): string {
  return (projectId && read(storage)[projectId]) || '';
}

/** Remembers `path` as the project's document last shown. */
export function rememberLastDocument(
  projectId: string,
  path: string,
  storage: Storage = localStorage,
): void {
  if (!projectId || !path) return;
  const remembered = read(storage);
  if (remembered[projectId] === path) return;
  // Re-inserted, so that the order of the keys is the order of use.
  delete remembered[projectId];
  remembered[projectId] = path;
  const kept = Object.entries(remembered).slice(-MAX_PROJECTS);
  try {
    storage.setItem(KEY, JSON.stringify(Object.fromEntries(kept)));
  } catch {
    // Full or refused: the next start shows the default document.
  }
}
