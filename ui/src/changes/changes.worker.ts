// Runs the diffs and merges off the page's thread: a large document's would
// hold the page for the time of a frame or more.

import { diffBlocks } from './blocks';
import { mergeThree } from './merge';
import type { ChangesAnswer, ChangesRequest } from './protocol';

interface WorkerScope {
  onmessage: ((event: MessageEvent<ChangesRequest>) => void) | null;
  postMessage(answer: ChangesAnswer): void;
}
const scope = self as unknown as WorkerScope;

scope.onmessage = ({ data }) => {
  try {
    if (data.op === 'blocks') {
      scope.postMessage({ id: data.id, blocks: diffBlocks(data.before, data.after) });
    } else {
      scope.postMessage({ id: data.id, merge: mergeThree(data.base, data.mine, data.theirs) });
    }
  } catch (error) {
    scope.postMessage({
      id: data.id,
      error: error instanceof Error ? error.message : String(error),
    });
  }
};
