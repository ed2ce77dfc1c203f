// Runs the Markdown parse off the page's thread. It loads parse/ alone, the
// pure part of the pipeline: sanitising and everything after it need a
// document and stay on the page.

import { segmentPieces } from '../parse/markdownToHtml';
import type { ParseAnswer, ParseMessage, ParseRequest } from './protocol';

interface WorkerScope {
  onmessage: ((event: MessageEvent<ParseMessage>) => void) | null;
  postMessage(answer: ParseAnswer): void;
}
const scope = self as unknown as WorkerScope;

const queue: ParseRequest[] = [];
let current: { id: number; cancelled: boolean } | null = null;

// A task boundary without a timer's clamping: a cancel from the page is
// heard between two pieces.
const channel = new MessageChannel();
let resume: (() => void) | null = null;
channel.port1.onmessage = () => resume?.();
const nextTask = () =>
  new Promise<void>((resolve) => {
    resume = resolve;
    channel.port2.postMessage(null);
  });

async function parse(request: ParseRequest, state: { cancelled: boolean }): Promise<void> {
  const { id, source, marker, elements, pieceChars, firstPieceChars } = request;
  try {
    const pieces = segmentPieces(source, marker, elements, pieceChars, firstPieceChars);
    for (let next = pieces.next(); !next.done; next = pieces.next()) {
      scope.postMessage({ id, piece: next.value });
      // A document parsed in pieces is a large one: the page may leave it
      // before the end, and then no longer waits for the rest.
      if (pieceChars === undefined) continue;
      await nextTask();
      if (state.cancelled) return;
    }
    scope.postMessage({ id, done: true });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
}

async function run(): Promise<void> {
  for (let request = queue.shift(); request; request = queue.shift()) {
    current = { id: request.id, cancelled: false };
    await parse(request, current);
  }
  current = null;
}

scope.onmessage = ({ data }) => {
  if ('cancel' in data) {
    if (current?.id === data.cancel) current.cancelled = true;
    return;
  }
  queue.push(data);
  if (!current) void run();
};
