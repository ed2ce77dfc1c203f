// The page's side of the code worker. Without a worker (tests, or one that
// fails to start) the same work runs on the page.

import type {
  CodeRequest,
  CodeResponse,
  RowSlice,
  TableInput,
  TableProgress,
  TableQuery,
  TableShape,
} from './protocol';
import type { TableSession } from './tableSession';

type Pending = { resolve: (value: unknown) => void; reject: (error: Error) => void };

let worker: Worker | null | undefined;
let nextId = 1;
const pending = new Map<number, Pending>();
const progressListeners = new Map<number, (progress: TableProgress) => void>();

function codeWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL('./code.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (event: MessageEvent<CodeResponse>) => {
      const reply = event.data;
      if ('progress' in reply) {
        progressListeners.get(reply.progress)?.(reply.value);
        return;
      }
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

/**
 * Opens a table of a text, or of a file the worker reads as it arrives; for
 * the latter `onProgress` hears how far it has come, and the table answers
 * for the rows read so far (filtering and sorting wait for the end).
 */
export async function openTable(
  input: TableInput,
  fileName: string,
  onProgress: (progress: TableProgress) => void = () => {},
): Promise<TableSource> {
  const table = nextTable++;
  const remote = !('content' in input) || input.content.length > LOCAL_LIMIT;
  if (remote) progressListeners.set(table, onProgress);
  const opened = remote ? call<null>({ kind: 'open', table, input, fileName }) : null;
  if (opened) {
    try {
      await opened;
      return {
        shape: (header) => must(call<TableShape>({ kind: 'shape', table, header })),
        query: (query) => must(call<number>({ kind: 'query', table, query })),
        rows: (from, to) => must(call<RowSlice>({ kind: 'rows', table, from, to })),
        close: () => {
          progressListeners.delete(table);
          void call({ kind: 'close', table })?.catch(() => {});
        },
      };
    } catch (error) {
      progressListeners.delete(table);
      // A file the worker could not read: the page would fare no better.
      if (!('content' in input) && codeWorker()) throw error;
      // Read on the page below.
    }
  }
  progressListeners.delete(table);
  const { TableSession } = await import('./tableSession');
  if ('content' in input) return localSource(TableSession.of(input.content, fileName));
  const { streamTable } = await import('./streamTable');
  const streamed = streamTable(input.url, fileName, onProgress);
  await streamed.ready;
  const { session } = streamed;
  return {
    ...localSource(session),
    query: async (query) => {
      if (query.filter.trim() || query.sort) await streamed.done;
      return session.query(query);
    },
    close: () => streamed.cancel(),
  };
}
