// The page's side of the changes worker. One worker, started on the first
// request; when it cannot run, the page computes the answer itself, later
// than it would but never not at all.

import type { BlockChange } from './blocks';
import type { Merge } from './merge';
import type { ChangesAnswer, ChangesRequest } from './protocol';

/** What the client needs of a worker (a fake stands in for it in tests). */
export interface ChangesWorker {
  postMessage(message: ChangesRequest): void;
  addEventListener(type: 'message', listener: (event: { data: ChangesAnswer }) => void): void;
  addEventListener(type: 'error', listener: (event: unknown) => void): void;
  terminate(): void;
}

type Ask =
  | { op: 'blocks'; before: string; after: string }
  | {
      op: 'merge';
      base: string;
      mine: string;
      theirs: string;
    };

export interface ChangesClient {
  diffBlocks(before: string, after: string): Promise<BlockChange[]>;
  mergeThree(base: string, mine: string, theirs: string): Promise<Merge>;
}

/** A client over the worker `start` makes; `local` answers when the worker cannot. */
export function createChangesClient(
  start: () => ChangesWorker,
  local: () => Promise<{
    diffBlocks(before: string, after: string): BlockChange[];
    mergeThree(base: string, mine: string, theirs: string): Merge;
  }>,
): ChangesClient {
  let worker: ChangesWorker | null = null;
  let broken = false;
  let nextId = 1;
  const open = new Map<number, { ask: Ask; resolve(answer: ChangesAnswer): void }>();

  const fallBack = () => {
    broken = true;
    worker?.terminate();
    worker = null;
    const waiting = [...open.values()];
    open.clear();
    for (const request of waiting) void answerLocally(request.ask).then(request.resolve);
  };

  const answerLocally = async (ask: Ask): Promise<ChangesAnswer> => {
    const pure = await local();
    return ask.op === 'blocks'
      ? { id: 0, blocks: pure.diffBlocks(ask.before, ask.after) }
      : { id: 0, merge: pure.mergeThree(ask.base, ask.mine, ask.theirs) };
  };

  const send = (ask: Ask): Promise<ChangesAnswer> => {
    if (broken) return answerLocally(ask);
    return new Promise((resolve) => {
      const id = nextId++;
      open.set(id, { ask, resolve });
      try {
        if (!worker) {
          worker = start();
          worker.addEventListener('message', ({ data }) => {
            const request = open.get(data.id);
            if (!request) return;
            open.delete(data.id);
            request.resolve(data);
          });
          worker.addEventListener('error', fallBack);
        }
        worker.postMessage({ id, ...ask });
      } catch {
        fallBack();
      }
    });
  };

  const unwrap = async <T>(answer: Promise<ChangesAnswer>, key: 'blocks' | 'merge'): Promise<T> => {
    const data = await answer;
    if ('error' in data) throw new Error(data.error);
    return (data as unknown as Record<string, T>)[key];
  };

  return {
    diffBlocks: (before, after) => unwrap(send({ op: 'blocks', before, after }), 'blocks'),
    mergeThree: (base, mine, theirs) => unwrap(send({ op: 'merge', base, mine, theirs }), 'merge'),
  };
}

let shared: ChangesClient | null = null;

/** The app's changes client, over its module worker. */
export function changesClient(): ChangesClient {
  shared ??= createChangesClient(
    () =>
      new Worker(new URL('./changes.worker.ts', import.meta.url), {
        type: 'module',
      }) as ChangesWorker,
    async () => {
      const [blocks, merge] = await Promise.all([import('./blocks'), import('./merge')]);
      return { diffBlocks: blocks.diffBlocks, mergeThree: merge.mergeThree };
    },
  );
  return shared;
}
