// Runs the Markdown parse off the page's thread. It imports the pure part of
// the pipeline only: sanitising and everything after it need a document and
// stay on the page.

import { markdownToSegments } from '../markdown/markdownToHtml';
// Type-only: erased from the build, so the worker loads nothing of the page.
import type { ParseAnswer, ParseRequest } from './markdownParse';

interface WorkerScope {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(answer: ParseAnswer): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = ({ data }) => {
  let answer: ParseAnswer;
  try {
    answer = {
      id: data.id,
      segments: markdownToSegments(data.source, data.marker, data.elements),
    };
  } catch (error) {
    answer = { id: data.id, error: error instanceof Error ? error.message : String(error) };
  }
  scope.postMessage(answer);
};
