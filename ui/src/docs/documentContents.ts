// The texts of a project's documents, for whatever needs all of them (quick
// search scores every document's text). The file list comes without them:
// for a large project they make tens of megabytes, which the page would
// have to take in at once before it could draw anything. Here they are
// fetched when first asked for, in pieces of bounded size, with a pause for
// the page between pieces, and kept until the document changes.
//
//   const contents = list.contents;          // one store per project (useFileList)
//   await contents.loadAll({ signal, onProgress });  // every text, piece by piece
//   contents.peek(path);                     // a text already here, or undefined
//   await contents.get(path);                // one text, fetched when missing
//
// Nothing is fetched until one of them is called; opening a document never
// waits for this store.

import { fetchContents } from './requests';
import type { ContentsReply, MarkdownEntry } from './types';

export interface ChunkLimits {
  /** Most documents in one request. */
  maxFiles: number;
  /** Most bytes of text (by the listed sizes) in one request; a larger document goes alone. */
  maxBytes: number;
}

/**
 * One request's worth: small enough that the page parses a reply in a few
 * milliseconds, large enough that a 10,000-document project needs few requests.
 */
export const CHUNK_LIMITS: ChunkLimits = { maxFiles: 400, maxBytes: 1024 * 1024 };

type Listed = Pick<MarkdownEntry, 'path' | 'size' | 'lastModified'>;

/** The paths in request-sized pieces, in their order. */
export function chunkPaths(
  entries: readonly Listed[],
  limits: ChunkLimits = CHUNK_LIMITS,
): string[][] {
  const chunks: string[][] = [];
  let chunk: string[] = [];
  let bytes = 0;
  for (const entry of entries) {
    const size = Math.max(0, entry.size || 0);
    if (chunk.length > 0 && (chunk.length >= limits.maxFiles || bytes + size > limits.maxBytes)) {
      chunks.push(chunk);
      chunk = [];
      bytes = 0;
    }
    chunk.push(entry.path);
    bytes += size;
  }
  if (chunk.length > 0) chunks.push(chunk);
  return chunks;
}

export interface LoadAllOptions {
  /** Stops between pieces; what was fetched stays. */
  signal?: AbortSignal;
  /** After every piece: texts now here, documents listed. */
  onProgress?(loaded: number, total: number): void;
}

export interface DocumentContents {
  /** The project the texts belong to. */
  readonly projectId: string;
  /** The text of a listed document when it is here already. */
  peek(path: string): string | undefined;
  /** The text of a listed document, fetched when missing; undefined when it cannot be read. */
  get(path: string): Promise<string | undefined>;
  /** Fetches every text that is missing, piece by piece; resolves when all are here or on abort. */
  loadAll(options?: LoadAllOptions): Promise<void>;
  /** Number of texts here. */
  readonly size: number;
  /**
   * Takes a new listing: texts of documents whose size or time changed, or
   * that are gone, are dropped (fetched again when asked for).
   */
  update(entries: readonly Listed[]): void;
  /** Drops the texts of these documents, and of every document inside these folders. */
  invalidate(paths: readonly string[]): void;
}

export type FetchContents = (projectId: string, paths: string[]) => Promise<ContentsReply>;

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
const versionOf = (e: Listed) => `${e.size}\n${e.lastModified}`;

export function createDocumentContents(
  projectId: string,
  entries: readonly Listed[],
  fetch: FetchContents = fetchContents,
  limits: ChunkLimits = CHUNK_LIMITS,
): DocumentContents {
  let listed = new Map<string, Listed>();
  const texts = new Map<string, string>();
  // Bumped when a document's text is dropped, so that an answer asked for
  // before the change is not kept as its text.
  const stamps = new Map<string, number>();
  let clock = 0;
  const stampOf = (path: string) => stamps.get(path) ?? 0;
  const drop = (path: string) => {
    texts.delete(path);
    stamps.set(path, ++clock);
  };

  const update = (next: readonly Listed[]) => {
    const old = listed;
    listed = new Map(next.map((e) => [e.path, e]));
    for (const path of [...texts.keys()]) {
      const before = old.get(path);
      const now = listed.get(path);
      if (!before || !now || versionOf(before) !== versionOf(now)) drop(path);
    }
  };
  update(entries);

  /** Fetches `paths` (and whatever the host leaves for later), keeping the answers still current. */
  const fetchInto = async (paths: string[]) => {
    let pending = paths;
    while (pending.length > 0) {
      const asked = new Map(pending.map((p) => [p, stampOf(p)]));
      const reply = await fetch(projectId, pending);
      for (const file of reply.files) {
        if (!('content' in file) || !listed.has(file.path)) continue;
        if (asked.get(file.path) === stampOf(file.path)) texts.set(file.path, file.content);
      }
      // A host that reads nothing would otherwise be asked for ever.
      if (reply.rest.length >= pending.length) break;
      pending = reply.rest;
    }
  };

  const inFlight = new Map<string, Promise<void>>();
  const get = async (path: string) => {
    if (!listed.has(path)) return undefined;
    if (!texts.has(path)) {
      let request = inFlight.get(path);
      if (!request) {
        request = fetchInto([path]).finally(() => inFlight.delete(path));
        inFlight.set(path, request);
      }
      await request.catch(() => undefined);
    }
    return texts.get(path);
  };

  const loadAll = async ({ signal, onProgress }: LoadAllOptions = {}) => {
    const missing = [...listed.values()].filter((e) => !texts.has(e.path));
    for (const chunk of chunkPaths(missing, limits)) {
      if (signal?.aborted) return;
      const wanted = chunk.filter((p) => !texts.has(p) && listed.has(p));
      if (wanted.length > 0) await fetchInto(wanted);
      onProgress?.(texts.size, listed.size);
      await pause();
    }
  };

  return {
    projectId,
    peek: (path) => texts.get(path),
    get,
    loadAll,
    get size() {
      return texts.size;
    },
    update,
    invalidate(paths) {
      for (const changed of paths) {
        const prefix = `${changed}/`;
        for (const path of new Set([changed, ...listed.keys(), ...texts.keys()]))
          if (path === changed || path.startsWith(prefix)) drop(path);
      }
    },
  };
}
