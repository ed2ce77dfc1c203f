// Runs the Markdown parse off the page's thread. It imports the pure part of
// the pipeline only: sanitising and everything after it need a document and
// stay on the page.

import { segmentPieces } from '../markdown/markdownToHtml';
// Type-only: erased from the build, so the worker loads nothing of the page.
import type { ParseAnswer, ParseRequest } from './markdownParse';

interface WorkerScope {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(answer: ParseAnswer): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = ({ data }) => {
  const { id } = data;
  try {
    for (const piece of segmentPieces(data.source, data.marker, data.elements, data.pieceChars)) {
      scope.postMessage({ id, piece });
    }
    scope.postMessage({ id, done: true });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
