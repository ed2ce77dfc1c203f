// The page's side of the code worker. Without a worker (tests, or one that
// fails to start) the same work runs on the page.

import type { CodeRequest, CodeResponse, RowSlice, TableQuery, TableShape } from './protocol';
import type { TableSession } from './tableSession';

type Pending = { resolve: (value: unknown) => void; reject: (error: Error) => void };

let worker: Worker | null | undefined;
let nextId = 1;
const pending = new Map<number, Pending>();

function codeWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL('./code.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<CodeResponse>) => {
      const reply = event.data;
      const p = pending.get(reply.id);
      if (!p) return;
      pending.delete(reply.id);
      if (reply.ok) p.resolve(reply.value);
      else p.reject(new Error(reply.error));
    };
    worker.onerror = () => {
      // A worker that cannot load: what is waiting fails, and later work runs on the page.
      for (const p of pending.values()) p.reject(new Error('Code worker failed'));
      pending.clear();
      worker?.terminate();
      worker = null;
    };
  } catch {
    worker = null;
  }
  return worker;
}

type Request = CodeRequest extends infer R
  ? R extends CodeRequest
    ? Omit<R, 'id'>
    : never
  : never;

function call<T>(request: Request): Promise<T> | null {
  const w = codeWorker();
  if (!w) return null;
  const id = nextId++;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    w.postMessage({ ...request, id });
  });
}

function must<T>(p: Promise<T> | null): Promise<T> {
  return p ?? Promise.reject(new Error('Code worker failed'));
}

/** The file's lines as highlighted markup (plain escaped text where nothing applies). */
export async function highlightInBackground(content: string, fileName: string): Promise<string[]> {
  const remote = call<string[]>({ kind: 'highlight', content, fileName });
  if (remote) {
    try {
      return await remote;
    } catch {
      // Highlighted on the page below.
    }
  }
  const [{ default: hljs }, { highlightCodeLines }] = await Promise.all([
    import('highlight.js/lib/common'),
    import('./highlightLines'),
  ]);
  return highlightCodeLines(content, fileName, hljs);
}

/** An open table, wherever it lives. */
export interface TableSource {
  shape(header: boolean): Promise<TableShape>;
  /** Sets the view; resolves to the number of rows it shows. */
  query(query: TableQuery): Promise<number>;
  rows(from: number, to: number): Promise<RowSlice>;
  close(): void;
}

// Below this size a table is parsed on the page: quicker than a round trip.
const LOCAL_LIMIT = 256 * 1024;
let nextTable = 1;

function localSource(session: TableSession): TableSource {
  return {
    shape: async (header) => session.shape(header),
    query: async (query) => session.query(query),
    rows: async (from, to) => session.rows(from, to),
    close: () => {},
  };
}

export async function openTable(content: string, fileName: string): Promise<TableSource> {
  const table = nextTable++;
  const opened =
    content.length > LOCAL_LIMIT ? call<null>({ kind: 'open', table, content, fileName }) : null;
  if (opened) {
    try {
      await opened;
      return {
        shape: (header) => must(call<TableShape>({ kind: 'shape', table, header })),
        query: (query) => must(call<number>({ kind: 'query', table, query })),
        rows: (from, to) => must(call<RowSlice>({ kind: 'rows', table, from, to })),
        close: () => void call({ kind: 'close', table })?.catch(() => {}),
      };
    } catch {
      // Parsed on the page below.
    }
  }
  const { TableSession } = await import('./tableSession');
  return localSource(new TableSession(content, fileName));
}
