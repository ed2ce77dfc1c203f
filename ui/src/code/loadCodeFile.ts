// Reading a file for the viewer: through the host's read command, and, for a
// file past that command's size limit, as bytes through the project-asset
// scheme, so that a large file crosses the bridge once and never as JSON.

import {
  apiFetch,
  apiUrl,
  encodePathSegments,
  isDesktopApp,
  readProjectFileBytes,
} from '../bridge';

export interface CodeFile {
  name: string;
  content: string;
}

/** Past this size even the streamed read refuses: the page could not hold the rows. */
export const STREAM_LIMIT = 256 * 1024 * 1024;
// The host's read command answers this status for a file past its limit.
const TOO_LARGE = 413;
// As the host judges: a NUL byte near the start marks a binary file.
const BINARY_PROBE = 8000;

function baseName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** The text of bytes read from a file; fails for a binary file or one too large. */
export function decodeFileBytes(bytes: ArrayBuffer): string {
  if (bytes.byteLength > STREAM_LIMIT) throw new Error('File is too large to preview');
  const head = new Uint8Array(bytes, 0, Math.min(bytes.byteLength, BINARY_PROBE));
  if (head.includes(0)) throw new Error('Binary files cannot be previewed');
  return new TextDecoder('utf-8').decode(bytes);
}

/** The file's name and text; fails with the message the viewer shows. */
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
    };
  }
  if (response.status === TOO_LARGE && isDesktopApp()) {
    return {
      name: baseName(path),
      content: decodeFileBytes(await readProjectFileBytes(path, projectId)),
    };
  }
  throw new Error(
    typeof body.error === 'string' && body.error ? body.error : `HTTP ${response.status}`,
  );
}
