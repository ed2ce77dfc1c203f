// The page's side of the Markdown parse worker. One worker, started on the
// first request, parses one document at a time: a request that is still
// waiting when its caller asks again is dropped unparsed, so a caller that
// asks on every change costs the worker one parse per quiet moment rather
// than one per change.

import type { ElementOptions } from '../parse/elements';
import type { ParseAnswer, ParseMessage, ParseRequest } from './protocol';

/** What the client needs of a worker (a fake stands in for it in tests). */
export interface ParseWorker {
  postMessage(message: ParseMessage): void;
  addEventListener(type: 'message', listener: (event: { data: ParseAnswer }) => void): void;
  addEventListener(type: 'error' | 'messageerror', listener: (event: unknown) => void): void;
  terminate(): void;
}

/** The rejection of a request replaced by a newer one of the same caller before it was sent. */
export class SupersededError extends Error {
  constructor() {
    super('replaced by a newer parse request');
    this.name = 'SupersededError';
  }
}

export const isSuperseded = (error: unknown): error is SupersededError =>
  error instanceof SupersededError;

/** Takes each piece of the segments as soon as it is parsed. */
export type PieceHandler = (segments: string[]) => void;

export type ParseFunction = (
  source: string,
  marker: string,
  caller?: object,
  elements?: ElementOptions,
  onPiece?: PieceHandler,
) => Promise<string[]>;

// The source parsed into each piece when the caller takes pieces: small
// enough that the page starts on the first soon, large enough that each
// costs its handling once per some hundred blocks.
export const PIECE_CHARS = 64 * 1024;
// The first piece holds the document's first screen and some: the page
// renders and paints it while the worker reads on.
export const FIRST_PIECE_CHARS = 16 * 1024;

interface Pending extends ParseRequest {
  caller: object | number;
  onPiece?: PieceHandler;
  /** The pieces answered so far. */
  pieces: string[][];
  /** What `onPiece` threw: the request fails with it once the worker is done. */
  failed?: Error;
  resolve(segments: string[]): void;
  reject(error: Error): void;
}

const asError = (reason: unknown) => (reason instanceof Error ? reason : new Error(String(reason)));

/**
 * A parse client over the worker that `start` creates on the first request.
 * When the worker cannot be created, fails to load or dies, every open
 * request and every later one rejects: the caller falls back to parsing on
 * the page's thread.
 */
export function createParseClient(start: () => ParseWorker): ParseFunction {
  let worker: ParseWorker | null = null;
  let broken: Error | null = null;
  let nextId = 1;
  let inFlight: Pending | null = null;
  // By caller, in the order of their latest request.
  const waiting = new Map<object | number, Pending>();

  const fail = (error: Error) => {
    broken = error;
    const open = [...(inFlight ? [inFlight] : []), ...waiting.values()];
    inFlight = null;
    waiting.clear();
    worker?.terminate();
    worker = null;
    for (const request of open) request.reject(error);
  };

  const answer = (data: ParseAnswer) => {
    // An answer to no open request cannot come from this client's worker; ignore it.
    if (!inFlight || data.id !== inFlight.id) return;
    const request = inFlight;
    if ('piece' in data) {
      request.pieces.push(data.piece);
      if (request.failed) return;
      try {
        request.onPiece?.(data.piece);
      } catch (reason) {
        request.failed = asError(reason);
      }
      return;
    }
    inFlight = null;
    if ('error' in data) request.reject(new Error(data.error));
    else if (request.failed) request.reject(request.failed);
    else request.resolve(request.pieces.flat());
    sendNext();
  };

  const running = (): ParseWorker => {
    if (worker) return worker;
    const created = start();
    created.addEventListener('message', (event) => answer(event.data));
    // The worker catches its own parse errors, so an error event means it
    // did not load or died: nothing it was asked will be answered.
    created.addEventListener('error', (event) =>
      fail(new Error(`the Markdown parse worker failed: ${describeEvent(event)}`)),
    );
    created.addEventListener('messageerror', () => {
      if (!inFlight) return;
      const lost = inFlight;
      inFlight = null;
      lost.reject(new Error('the Markdown parse worker sent an unreadable answer'));
      sendNext();
    });
    worker = created;
    return created;
  };

  const sendNext = () => {
    if (inFlight || broken) return;
    const first = waiting.entries().next();
    if (first.done) return;
    const [caller, request] = first.value;
    waiting.delete(caller);
    inFlight = request;
    try {
      const { id, source, marker, elements, pieceChars, firstPieceChars } = request;
      running().postMessage({ id, source, marker, elements, pieceChars, firstPieceChars });
    } catch (reason) {
      fail(asError(reason));
    }
  };

  return (source, marker, caller, elements, onPiece) => {
    if (broken) return Promise.reject(broken);
    return new Promise<string[]>((resolve, reject) => {
      const id = nextId++;
      const key = caller ?? id;
      const replaced = waiting.get(key);
      if (replaced) {
        waiting.delete(key);
        replaced.reject(new SupersededError());
      }
      // A large document parsed in pieces that its caller left: the worker
      // stops it, instead of making the caller's next document wait for the
      // rest (seconds for a megabyte).
      if (inFlight?.caller === key && inFlight.onPiece) {
        const left = inFlight;
        inFlight = null;
        worker?.postMessage({ cancel: left.id });
        left.reject(new SupersededError());
      }
      const pieceChars = onPiece ? PIECE_CHARS : undefined;
      waiting.set(key, {
        caller: key,
        id,
        source,
        marker,
        elements,
        pieceChars,
        firstPieceChars: onPiece ? FIRST_PIECE_CHARS : undefined,
        onPiece,
        pieces: [],
        resolve,
        reject,
      });
      sendNext();
    });
  };
}

function describeEvent(event: unknown): string {
  const message = (event as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message ? message : 'it could not be started';
}

let shared: ParseFunction | null = null;

/**
 * The HTML of a Markdown document in segments (see `markdownToSegments`),
 * parsed in the shared worker; with `onPiece`, handed over in pieces as the
 * parse goes on, the last one just before the promise resolves. Requests
 * passing the same `caller` object replace each other while they wait: the
 * replaced one rejects with a `SupersededError`, which the caller ignores.
 * Any other rejection means the parse failed or the worker is unavailable
 * (pieces may have come before it); parsing on the page's thread is the
 * fallback.
 */
export function parseMarkdownInWorker(
  source: string,
  marker: string,
  caller?: object,
  elements?: ElementOptions,
  onPiece?: PieceHandler,
): Promise<string[]> {
  shared ??= createParseClient(
    () =>
      new Worker(new URL('./parse.worker.ts', import.meta.url), {
        type: 'module',
      }) as ParseWorker,
  );
  return shared(source, marker, caller, elements, onPiece);
}
