// Entry of the document graph's layout worker: the message switch on `self`.

import { createLayoutHandler, type LayoutRequest } from './docGraphLayout';

interface WorkerScope {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((event: MessageEvent<LayoutRequest>) => void) | null;
}

const scope = self as unknown as WorkerScope;

const handle = createLayoutHandler({
  post: (message, transfer) => scope.postMessage(message, transfer),
  schedule: (turn, ms) => void setTimeout(turn, ms),
});

scope.onmessage = (event) => handle(event.data);
