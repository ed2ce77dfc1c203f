// Runs the Markdown parse off the page's thread. It loads parse/ alone, the
// pure part of the pipeline: sanitising and everything after it need a
// document and stay on the page.

import { segmentPieces } from '../parse/markdownToHtml';
import type { ParseAnswer, ParseRequest } from './protocol';

interface WorkerScope {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(answer: ParseAnswer): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = ({ data }) => {
  const { id } = data;
  try {
    const { source, marker, elements, pieceChars, firstPieceChars } = data;
    for (const piece of segmentPieces(source, marker, elements, pieceChars, firstPieceChars)) {
      scope.postMessage({ id, piece });
    }
    scope.postMessage({ id, done: true });
  } catch (error) {
    scope.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
