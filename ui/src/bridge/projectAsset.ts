// The project-asset scheme, through which the web view loads project files
// (images, media) straight from the host: its URLs read back, and the files
// behind them. The URLs are written in urls.ts.

import { responseAsDataUrl } from './dataUrl';
import { isDesktopApp, PROJECT_ASSET_PREFIX, projectAssetUrl } from './urls';

/** True for a project-asset URL, and only in the desktop app where the scheme exists. */
export function isProjectAssetUrl(value: unknown): value is string {
  return isDesktopApp() && typeof value === 'string' && value.startsWith(PROJECT_ASSET_PREFIX);
}

export interface ProjectAssetRef {
  projectId: string;
  path: string;
}

/** The project id and path of a project-asset URL, or null. */
export function parseProjectAssetUrl(url: unknown): ProjectAssetRef | null {
  if (!isProjectAssetUrl(url)) return null;
  let text: string;
  try {
    text = decodeURIComponent(url.slice(PROJECT_ASSET_PREFIX.length));
  } catch {
    return null;
  }
  const slash = text.indexOf('/');
  if (slash < 0) return { projectId: '', path: text };
  return { projectId: text.slice(0, slash), path: text.slice(slash + 1) };
}

/**
 * The file behind a project-asset URL as a `data:` URL, for documents that
 * must stand on their own (exports). Null on any failure. The bytes come
 * through the scheme (the host streams the file, no Base64 text in a
 * message) and the engine encodes them.
 */
export async function readProjectAssetAsDataUrl(url: unknown): Promise<string | null> {
  if (!parseProjectAssetUrl(url)) return null;
  try {
    const response = await fetch(url as string);
    if (!response.ok) return null;
    const type = response.headers.get('content-type') || 'application/octet-stream';
    return await responseAsDataUrl(response, type);
  } catch {
    return null;
  }
}

/**
 * The bytes of a project file, streamed through the project-asset scheme: for
 * files too large to travel as one JSON reply. Fails with the status text of
 * a refusal.
 */
export async function readProjectFileBytes(
  path: string,
  projectId: string | null,
): Promise<ArrayBuffer> {
  const response = await fetch(projectAssetUrl(path, projectId));
  if (!response.ok)
    throw new Error(response.status === 404 ? 'File not found' : `HTTP ${response.status}`);
  return response.arrayBuffer();
}
