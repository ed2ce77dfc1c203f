// Where the page runs, and the addresses it loads from there: the data
// interface's URLs and the project-asset scheme's. It imports nothing: the
// Markdown parse worker writes these addresses into documents, and loads
// nothing else of the bridge.

/** The object the desktop host injects at document start; undefined outside the desktop app. */
export function desktopHost(): ScrivletHost | undefined {
  return typeof window === 'undefined' ? undefined : (window.__scrivlet ?? undefined);
}

/**
 * True when the page runs inside the desktop host. Checked afresh on every
 * call: the host injects its object at document start, and tests install and
 * remove it at will.
 */
export function isDesktopApp(): boolean {
  return desktopHost() !== undefined;
}

// Only the path and the query of a URL matter; the origin is a placeholder.
export const DUMMY_ORIGIN = 'http://localhost';

/** Query values that are absent or empty are left out. */
export type ApiQuery = Record<string, string | number | boolean | null | undefined>;

/** A data URL (path and query, no origin) with the project id and extra query values. */
export function apiUrl(path: string, projectId: string | null, query: ApiQuery = {}): string {
  const url = new URL(path, DUMMY_ORIGIN);
  if (projectId) url.searchParams.set('projectId', projectId);
  for (const [key, value] of Object.entries(query)) {
    if (value === undefined || value === null || value === '') continue;
    url.searchParams.set(key, String(value));
  }
  return url.pathname + url.search;
}

/** A project-relative path made URL-safe piece by piece; empty pieces are dropped. */
export function encodePathSegments(path: string): string {
  return path.split('/').filter(Boolean).map(encodeURIComponent).join('/');
}

/** The data URL of one Markdown file of a project. */
export function markdownFileApiUrl(path: string, projectId: string | null): string {
  return apiUrl(`/api/markdown-files/${encodePathSegments(path)}`, projectId);
}

/** The data URL of the kept draft of one Markdown file of a project. */
export function markdownDraftApiUrl(path: string, projectId: string | null): string {
  return apiUrl(`/api/markdown-drafts/${encodePathSegments(path)}`, projectId);
}

/** What the host's scheme URL for `project-asset` with an empty path looks like. */
export const PROJECT_ASSET_PREFIX = 'project-asset://localhost/';

/**
 * The project-asset URL of a project file. Id and path travel as one
 * encoded piece ("/" included), which the host splits at its first "/".
 */
export function projectAssetUrl(path: string, projectId: string | null): string {
  return PROJECT_ASSET_PREFIX + encodeURIComponent(`${projectId ?? ''}/${path ?? ''}`);
}
