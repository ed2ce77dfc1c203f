// A delimited file read as it arrives: its first rows can be shown while the
// rest is still on its way, and the text is decoded and indexed in pieces, so
// that no copy of the whole file is ever made but the one the index keeps.

import { refusalOf, statusMessage, STREAM_LIMIT, TOO_LARGE_MESSAGE } from './fileBytes';
import type { TableProgress } from './protocol';
import { TableModel } from './tableModel';
import { TableSession } from './tableSession';

// The first piece is small, so that the first rows come at once; later ones
// are larger, so that the text is held in few pieces.
const FIRST_PIECE = 64 * 1024;
const PIECE = 2 * 1024 * 1024;
// How often the reader tells how far it has come.
const REPORT_EVERY_MS = 250;

export interface StreamedTable {
  session: TableSession;
  /** Settles once the first rows are there (or the file has ended); rejects when reading fails before. */
  ready: Promise<void>;
  /** Settles once the whole file is read. */
  done: Promise<void>;
  cancel(): void;
}

function joined(parts: Uint8Array[], size: number): Uint8Array {
  if (parts.length === 1) return parts[0];
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
}

/** Reads the file at `url` into a table session; `report` hears of its progress. */
export function streamTable(
  url: string,
  fileName: string,
  report: (progress: TableProgress) => void,
): StreamedTable {
  const model = new TableModel(fileName);
  const session = new TableSession(model);
  const abort = new AbortController();
  let markReady: () => void = () => {};
  let failEarly: (error: unknown) => void = () => {};
  const ready = new Promise<void>((resolve, reject) => {
    markReady = resolve;
    failEarly = reject;
  });
  let isReady = false;

  const read = async () => {
    const response = await fetch(url, { signal: abort.signal });
    if (!response.ok || !response.body) throw new Error(statusMessage(response.status));
    const total = Number(response.headers.get('Content-Length')) || 0;
    if (total > STREAM_LIMIT) throw new Error(TOO_LARGE_MESSAGE);
    const reader = response.body.getReader();
    const decoder = new TextDecoder('utf-8');
    let loaded = 0;
    let parts: Uint8Array[] = [];
    let held = 0;
    let checked = false;
    let reserved = false;
    let reported = 0;
    const progress = (complete: boolean) =>
      report({ records: model.records, loaded, total, complete });
    const flush = (final: boolean) => {
      const bytes = joined(parts, held);
      parts = [];
      held = 0;
      if (!checked) {
        const refusal = refusalOf(bytes, Math.max(total, loaded));
        if (refusal) throw new Error(refusal);
        checked = true;
      }
      model.append(decoder.decode(bytes, { stream: !final }));
      if (total && !reserved && model.records > 0) {
        // Room for the whole file's offsets at once, guessed from its first piece.
        model.reserveFor((model.size * total) / loaded);
        reserved = true;
      }
      if (!isReady && (model.records > 0 || final)) {
        isReady = true;
        markReady();
      }
    };
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      loaded += value.byteLength;
      if (loaded > STREAM_LIMIT) throw new Error(TOO_LARGE_MESSAGE);
      parts.push(value);
      held += value.byteLength;
      if (held >= (isReady ? PIECE : FIRST_PIECE)) {
        flush(false);
        const now = performance.now();
        if (isReady && now - reported >= REPORT_EVERY_MS) {
          reported = now;
          progress(false);
        }
        // Chunks already there resolve the reads in one run of promise jobs;
        // the table's own requests (its first rows) wait for a task boundary.
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    }
    flush(true);
    model.finish();
    if (!isReady) {
      isReady = true;
      markReady();
    }
    progress(true);
  };

  const done = read().catch((error: unknown) => {
    const message = error instanceof Error ? error.message : String(error);
    if (!isReady) failEarly(new Error(message));
    else report({ records: model.records, loaded: 0, total: 0, complete: false, error: message });
    throw new Error(message);
  });
  // Whoever waits for the end hears of a failure; nobody else need.
  done.catch(() => {});
  return { session, ready, done, cancel: () => abort.abort() };
}
