// The projects page's changes to the registry.

import { apiFetch, apiUrl, type ProjectEnvelope } from '../bridge';

export interface ProjectInput {
  name: string;
  folderPath: string;
  excludedMarkdownFolders: string[];
}

/**
 * Sends one change and parses the JSON answer. A refused change fails with
 * the host's message unchanged, or "HTTP <status>" when the answer has none;
 * an answer that is not JSON fails with the parser's message.
 */
async function send<T>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await apiFetch(apiUrl(path, ''), {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const payload = (await response.json()) as unknown;
  if (!response.ok) {
    const error = (payload as { error?: unknown } | null)?.error;
    throw new Error(typeof error === 'string' && error ? error : `HTTP ${response.status}`);
  }
  return payload as T;
}

const projectPath = (id: string) => `/api/projects/${encodeURIComponent(id)}`;

export function createProject(input: ProjectInput): Promise<ProjectEnvelope> {
  return send<ProjectEnvelope>('POST', '/api/projects', input);
}

export async function updateProject(id: string, input: ProjectInput): Promise<void> {
  await send('PATCH', projectPath(id), input);
}

export async function setProjectEnabled(id: string, enabled: boolean): Promise<void> {
  await send('PATCH', projectPath(id), { enabled });
}

export async function deleteProject(id: string): Promise<void> {
  await send('DELETE', projectPath(id));
}
