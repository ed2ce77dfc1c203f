// The page's side of the layout worker: one worker per layout, ended by
// terminating it.

import type { LayoutInit, LayoutReply, LayoutRequest } from './worker/docGraphLayout';

export interface LayoutWorkerLike {
  postMessage(message: LayoutRequest): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<LayoutReply>) => void) | null;
}

export interface LayoutHandlers {
  onTick(positions: Float32Array): void;
  onEnd(): void;
}

export interface LayoutSession {
  pin(id: string, x: number, y: number): void;
  unpin(id: string): void;
  terminate(): void;
}

function createLayoutWorker(): LayoutWorkerLike {
  return new Worker(new URL('./worker/docGraphWorker.ts', import.meta.url), {
    type: 'module',
    name: 'docGraphWorker',
  }) as unknown as LayoutWorkerLike;
}

/** Starts a layout of `init` in a fresh worker; nothing is reported after `terminate`. */
export function startLayout(
  init: LayoutInit,
  handlers: LayoutHandlers,
  create: () => LayoutWorkerLike = createLayoutWorker,
): LayoutSession {
  const worker = create();
  let ended = false;
  worker.onmessage = ({ data }) => {
    if (ended) return;
    if (data.type === 'tick') handlers.onTick(data.positions);
    else if (data.type === 'end') handlers.onEnd();
  };
  worker.postMessage({ type: 'init', data: init });
  return {
    pin: (id, x, y) => !ended && worker.postMessage({ type: 'pin', data: { id, x, y } }),
    unpin: (id) => !ended && worker.postMessage({ type: 'unpin', data: { id } }),
    terminate: () => {
      ended = true;
      worker.onmessage = null;
      worker.terminate();
    },
  };
}
