// The workspace's data requests, through the bridge.

import { apiFetch, apiUrl, markdownFileApiUrl } from '../bridge';
import type { MarkdownEntry, MarkdownFile } from './types';

const statusLine = (res: Response) => `HTTP ${res.status}: ${res.statusText}`;

/** A refused request, with the answer's status (404: the file is not there). */
export class RequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

async function errorField(res: Response): Promise<string | null> {
  try {
    const body = (await res.json()) as { error?: unknown } | null;
    return typeof body?.error === 'string' && body.error ? body.error : null;
  } catch {
    return null;
  }
}

/** Every Markdown file of the project, with its text. */
export async function fetchFileList(projectId: string): Promise<MarkdownEntry[]> {
  const res = await apiFetch(apiUrl('/api/markdown-files', projectId, { includeContent: '1' }));
  if (!res.ok) throw new Error(statusLine(res));
  const body = (await res.json()) as MarkdownEntry[] | null;
  return Array.isArray(body) ? body : [];
}

export async function fetchDocument(projectId: string, path: string): Promise<MarkdownFile> {
  const res = await apiFetch(markdownFileApiUrl(path, projectId));
  if (!res.ok) throw new RequestError(statusLine(res), res.status);
  return (await res.json()) as MarkdownFile;
}

/** Writes the document; `create` writes it also when it is not there (deleted meanwhile). */
export async function saveDocumentText(
  projectId: string,
  path: string,
  content: string,
  { create = false } = {},
): Promise<MarkdownFile> {
  const res = await apiFetch(markdownFileApiUrl(path, projectId), {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(create ? { content, create } : { content }),
  });
  if (!res.ok) throw new Error((await errorField(res)) ?? statusLine(res));
  return (await res.json()) as MarkdownFile;
}

export async function updateExcludedFolders(projectId: string, folders: string[]): Promise<void> {
  const res = await apiFetch(apiUrl(`/api/projects/${encodeURIComponent(projectId)}`, null), {
    method: 'PATCH',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ excludedMarkdownFolders: folders }),
  });
  if (!res.ok) throw new Error((await errorField(res)) ?? `HTTP ${res.status}`);
}

/**
 * Asks a yes/no question. In the desktop host the page's confirm is the
 * native dialog and answers with a promise; in a browser it answers at once.
 */
export async function askToConfirm(question: string): Promise<boolean> {
  return Boolean(await (window.confirm(question) as boolean | Promise<boolean>));
}
