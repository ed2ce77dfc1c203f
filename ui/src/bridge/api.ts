// One code path for the screens' data calls: in the desktop app a request is
// answered by a host command, elsewhere it goes to the network unchanged.

import { hostErrorMessage, invokeCommand } from './desktop';
import { matchDesktopRoute, type ApiRequestInit, type ApiRequestInput } from './routes';
import type {
  MarkdownDraft,
  MarkdownDraftBase,
  MarkdownDraftEntry,
  MarkdownDraftInfo,
  MarkdownDraftsPayload,
} from './types';
import { apiUrl, isDesktopApp, markdownDraftApiUrl } from './urls';

/** The `error` of every request that the desktop app has no route for. */
export const NOT_AVAILABLE_IN_DESKTOP = 'Not available in the desktop app';

function jsonResponse(status: number, value: unknown): Response {
  // No status text: screens that show "HTTP <status>: <status text>" rely on it being empty.
  return new Response(JSON.stringify(value ?? null), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

/** The status of a rejected command: the envelope's, else 500. */
function rejectionStatus(reason: unknown): number {
  const status =
    typeof reason === 'object' && reason !== null ? (reason as { status?: unknown }).status : null;
  // A Response cannot carry a status outside 200–599; such a value can only be a host defect.
  return Number.isInteger(status) && (status as number) >= 200 && (status as number) <= 599
    ? (status as number)
    : 500;
}

/** Answers a data request with a host command, wrapped as an HTTP response. */
export async function desktopFetch(
  input: ApiRequestInput,
  init: ApiRequestInit = {},
): Promise<Response> {
  const route = matchDesktopRoute(input, init);
  if (!route) return jsonResponse(501, { error: NOT_AVAILABLE_IN_DESKTOP });
  try {
    return jsonResponse(route.status, await invokeCommand(route.command, route.args));
  } catch (reason) {
    return jsonResponse(rejectionStatus(reason), { error: hostErrorMessage(reason) });
  }
}

/** Fetches from the data interface, through the host when in the desktop app. */
export function apiFetch(input: ApiRequestInput, init: ApiRequestInit = {}): Promise<Response> {
  return isDesktopApp() ? desktopFetch(input, init) : fetch(input, init);
}

/** A data answer already parsed: its status and its JSON value. */
export interface ApiJsonAnswer<T> {
  ok: boolean;
  status: number;
  value: T;
}

/**
 * Like `apiFetch` followed by `json()`, but in the desktop app the command's
 * payload is handed over as the host's reply was parsed, without writing it
 * back to text and parsing it again: for large answers (the document graph)
 * that round trip costs as much as the answer itself.
 */
export async function apiFetchJson<T>(
  input: ApiRequestInput,
  init: ApiRequestInit = {},
): Promise<ApiJsonAnswer<T>> {
  if (!isDesktopApp()) {
    const response = await fetch(input, init);
    const value = (await response.json().catch(() => null)) as T;
    return { ok: response.ok, status: response.status, value };
  }
  const route = matchDesktopRoute(input, init);
  if (!route) return { ok: false, status: 501, value: { error: NOT_AVAILABLE_IN_DESKTOP } as T };
  try {
    const value = (await invokeCommand(route.command, route.args)) as T;
    return { ok: true, status: route.status, value };
  } catch (reason) {
    return {
      ok: false,
      status: rejectionStatus(reason),
      value: { error: hostErrorMessage(reason) } as T,
    };
  }
}

/**
 * Sends one drafts request and parses the JSON answer. A refusal fails with
 * the host's message, or "HTTP <status>" when the answer has none.
 */
async function draftRequest<T>(url: string, init: ApiRequestInit = {}): Promise<T> {
  const response = await apiFetch(url, init);
  const payload = (await response.json().catch(() => null)) as unknown;
  if (!response.ok) {
    const error = (payload as { error?: unknown } | null)?.error;
    throw new Error(typeof error === 'string' && error ? error : `HTTP ${response.status}`);
  }
  return payload as T;
}

/** The kept draft of a document, or null when there is none. */
export function readDraft(projectId: string | null, path: string): Promise<MarkdownDraft | null> {
  return draftRequest<MarkdownDraft | null>(markdownDraftApiUrl(path, projectId));
}

/**
 * Keeps `content` as the draft of a document, replacing the one before.
 * Calls for one document should not overlap: the host may finish them in
 * any order, so wait for one before sending the next.
 */
export function saveDraft(
  projectId: string | null,
  path: string,
  content: string,
  base: MarkdownDraftBase = {},
): Promise<MarkdownDraftInfo> {
  return draftRequest<MarkdownDraftInfo>(markdownDraftApiUrl(path, projectId), {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      content,
      baseLastModified: base.lastModified ?? null,
      baseContent: base.content ?? null,
    }),
  });
}

/** Drops the kept draft of a document; nothing happens when there is none. */
export async function discardDraft(projectId: string | null, path: string): Promise<void> {
  await draftRequest<null>(markdownDraftApiUrl(path, projectId), { method: 'DELETE' });
}

/** The project's kept drafts, sorted by path. */
export async function listDrafts(projectId: string | null): Promise<MarkdownDraftEntry[]> {
  const payload = await draftRequest<MarkdownDraftsPayload | null>(
    apiUrl('/api/markdown-drafts', projectId),
  );
  return payload?.drafts ?? [];
}

/**
 * The hash a draft keeps of the text it started from (`baseHash`): SHA-256
 * of the UTF-8 bytes, in lower-case hexadecimal.
 */
export async function contentHash(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}
