// Reading a file for the viewer: through the host's read command, and, for a
// file past that command's size limit, as bytes through the project-asset
// scheme, so that a large file crosses the bridge once and never as JSON. A
// large table is read by the worker itself from that address.

import {
  apiFetch,
  apiUrl,
  encodePathSegments,
  isDesktopApp,
  projectAssetUrl,
  readProjectFileBytes,
} from '../bridge';
import { decodeFileBytes } from './fileBytes';

export { decodeFileBytes, STREAM_LIMIT } from './fileBytes';

export interface CodeFile {
  name: string;
  /** The text; null for a file past the read command's limit, read from `url` when needed. */
  content: string | null;
  url: string | null;
}

// The host's read command answers this status for a file past its limit.
const TOO_LARGE = 413;

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The file's name and text (or where to read a large one); fails with the message the viewer shows. */
export async function loadCodeFile(path: string, projectId: string | null): Promise<CodeFile> {
  const response = await apiFetch(apiUrl(`/api/code-files/${encodePathSegments(path)}`, projectId));
  const body = ((await response.json().catch(() => null)) ?? {}) as {
    error?: unknown;
    name?: unknown;
    content?: unknown;
  };
  if (response.ok) {
    return {
      name: typeof body.name === 'string' ? body.name : baseName(path),
      content: typeof body.content === 'string' ? body.content : '',
      url: null,
    };
  }
  if (response.status === TOO_LARGE && isDesktopApp()) {
    return { name: baseName(path), content: null, url: projectAssetUrl(path, projectId) };
  }
  throw new Error(
    typeof body.error === 'string' && body.error ? body.error : `HTTP ${response.status}`,
  );
}

/** The text of a large file, read through the project-asset scheme. */
export async function loadLargeText(path: string, projectId: string | null): Promise<string> {
  return decodeFileBytes(await readProjectFileBytes(path, projectId));
}
