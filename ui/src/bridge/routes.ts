// The HTTP-style data interface of the screens, mapped onto host commands.
// Screens ask for `/api/...` URLs in both settings; in the desktop app this
// table decides which command answers.

import { DUMMY_ORIGIN } from './urls';

/** A request as the screens make it: a URL, or a request object, plus init. */
export type ApiRequestInput = string | URL | Request;

export interface ApiRequestInit {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
}

type CommandArgs = Record<string, unknown>;

export interface DesktopRoute {
  method: string;
  command: string;
  /** Status of a successful answer; 200 when absent. */
  status?: number;
  /** The command's arguments, or null when the request is not for this route. */
  match(path: string, query: URLSearchParams, body: unknown): CommandArgs | null;
}

export interface MatchedRoute {
  command: string;
  args: CommandArgs;
  status: number;
}

const PROJECT_PATH = /^\/api\/projects\/([^/]+)$/;
const MARKDOWN_PREFIX = '/api/markdown-files/';
// Files under this prefix load through the project-asset scheme in the desktop.
const MARKDOWN_ASSET_PREFIX = '/api/markdown-files/asset/';
const DRAFTS_PATH = '/api/markdown-drafts';
const DRAFT_PREFIX = '/api/markdown-drafts/';
const CONTENTS_PATH = '/api/markdown-contents';
const CODE_PREFIX = '/api/code-files/';
const CODE_RESOLVE_PATH = '/api/code-files/resolve';

/** Percent-decodes a text; undefined when it is not valid percent-encoding. */
function decode(text: string): string | undefined {
  try {
    return decodeURIComponent(text);
  } catch {
    return undefined;
  }
}

/** Decodes each "/"-separated piece, so an encoded slash inside a piece becomes a separator. */
function decodePath(encoded: string): string | undefined {
  const pieces = encoded.split('/').map(decode);
  return pieces.every((p) => p !== undefined) ? pieces.join('/') : undefined;
}

function bodyField(body: unknown, key: string): unknown {
  if (typeof body !== 'object' || body === null) return null;
  return (body as Record<string, unknown>)[key] ?? null;
}

function pathAfter(prefix: string, path: string): string | undefined {
  return path.startsWith(prefix) ? decodePath(path.slice(prefix.length)) : undefined;
}

function markdownPath(path: string): string | undefined {
  return path.startsWith(MARKDOWN_ASSET_PREFIX) ? undefined : pathAfter(MARKDOWN_PREFIX, path);
}

function projectId(path: string): string | undefined {
  const m = PROJECT_PATH.exec(path);
  return m ? decode(m[1]) : undefined;
}

/** The route table, in matching order: the first route that matches wins. */
export const desktopRoutes: readonly DesktopRoute[] = [
  {
    method: 'GET',
    command: 'list_projects',
    match: (path) => (path === '/api/projects' ? {} : null),
  },
  {
    method: 'POST',
    command: 'create_project',
    status: 201,
    match: (path, _query, body) => (path === '/api/projects' ? { input: body } : null),
  },
  {
    method: 'PATCH',
    command: 'update_project',
    match: (path, _query, body) => {
      const id = projectId(path);
      return id === undefined ? null : { id, input: body };
    },
  },
  {
    method: 'DELETE',
    command: 'delete_project',
    match: (path) => {
      const id = projectId(path);
      return id === undefined ? null : { id };
    },
  },
  {
    method: 'GET',
    command: 'list_markdown_files',
    match: (path, query) =>
      path === '/api/markdown-files'
        ? { projectId: query.get('projectId'), includeContent: query.get('includeContent') === '1' }
        : null,
  },
  {
    method: 'GET',
    command: 'read_markdown_file',
    match: (path, query) => {
      const file = markdownPath(path);
      return file === undefined ? null : { projectId: query.get('projectId'), path: file };
    },
  },
  {
    method: 'POST',
    command: 'read_markdown_contents',
    match: (path, query, body) =>
      path === CONTENTS_PATH
        ? { projectId: query.get('projectId'), paths: bodyField(body, 'paths') }
        : null,
  },
  {
    method: 'PUT',
    command: 'save_markdown_file',
    match: (path, query, body) => {
      const file = markdownPath(path);
      return file === undefined
        ? null
        : {
            projectId: query.get('projectId'),
            path: file,
            content: bodyField(body, 'content'),
            create: bodyField(body, 'create'),
          };
    },
  },
  {
    method: 'POST',
    command: 'resolve_code_refs',
    match: (path, query, body) =>
      path === CODE_RESOLVE_PATH
        ? {
            projectId: query.get('projectId'),
            from: bodyField(body, 'from'),
            refs: bodyField(body, 'refs'),
          }
        : null,
  },
  {
    method: 'GET',
    command: 'read_code_file',
    match: (path, query) => {
      if (path === CODE_RESOLVE_PATH) return null;
      const file = pathAfter(CODE_PREFIX, path);
      return file === undefined ? null : { projectId: query.get('projectId'), path: file };
    },
  },
  {
    method: 'GET',
    command: 'get_doc_graph',
    match: (path, query) =>
      path === '/api/doc-graph' ? { projectId: query.get('projectId') } : null,
  },
  {
    method: 'GET',
    command: 'list_drafts',
    match: (path, query) => (path === DRAFTS_PATH ? { projectId: query.get('projectId') } : null),
  },
  {
    method: 'GET',
    command: 'read_draft',
    match: (path, query) => {
      const file = pathAfter(DRAFT_PREFIX, path);
      return file === undefined ? null : { projectId: query.get('projectId'), path: file };
    },
  },
  {
    method: 'PUT',
    command: 'save_draft',
    match: (path, query, body) => {
      const file = pathAfter(DRAFT_PREFIX, path);
      return file === undefined
        ? null
        : {
            projectId: query.get('projectId'),
            path: file,
            content: bodyField(body, 'content'),
            baseLastModified: bodyField(body, 'baseLastModified'),
            baseContent: bodyField(body, 'baseContent'),
          };
    },
  },
  {
    method: 'DELETE',
    command: 'discard_draft',
    match: (path, query) => {
      const file = pathAfter(DRAFT_PREFIX, path);
      return file === undefined ? null : { projectId: query.get('projectId'), path: file };
    },
  },
];

/**
 * A request body as the commands see it: absent or empty gives `{}`, a
 * non-text body is used as it is, and text is parsed as JSON (`{}` when it is
 * not valid JSON).
 */
export function parseRequestBody(body: unknown): unknown {
  if (body === undefined || body === null || body === '') return {};
  if (typeof body !== 'string') return body;
  try {
    return JSON.parse(body);
  } catch {
    return {};
  }
}

function requestUrl(input: ApiRequestInput): string {
  if (typeof input === 'string') return input;
  if (input instanceof URL) return input.href;
  return input.url;
}

/**
 * Finds the route of a request, or null when the desktop app has none.
 * The body is taken from `init` only: a request object's own body can only be
 * read asynchronously, and the screens always pass theirs in `init`.
 */
export function matchDesktopRoute(
  input: ApiRequestInput,
  init: ApiRequestInit = {},
): MatchedRoute | null {
  const url = new URL(requestUrl(input), DUMMY_ORIGIN);
  const requestMethod = typeof input === 'object' && 'method' in input ? input.method : undefined;
  const method = (init.method ?? requestMethod ?? 'GET').toUpperCase();
  const body = parseRequestBody(init.body);

  for (const route of desktopRoutes) {
    if (route.method !== method) continue;
    const args = route.match(url.pathname, url.searchParams, body);
    if (args) return { command: route.command, args, status: route.status ?? 200 };
  }
  return null;
}
