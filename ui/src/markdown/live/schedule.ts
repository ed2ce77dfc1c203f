// When and where a live view renders a new text: at once on the page, or off
// its critical path, with the Markdown parse in the worker and the steps
// after it spread over tasks; a large document in pieces as the worker
// parses it.

import { runSteps, runStepsInTasks } from '../page/steps';
import type { ElementOptions } from '../parse/elements';
import { markdownToSegments } from '../parse/markdownToHtml';
import { newGeneratedMarker } from '../parse/provenance';
import { isSuperseded, parseMarkdownInWorker } from '../worker/parseClient';
import { LARGE_DOCUMENT_CHARS } from './later';
import { keyOf } from './placement';
import { PiecewiseRendering, renderSegmentsSteps, type SegmentedDocument } from './renderSegments';
import type { Shown } from './shown';

/**
 * A live rendering: the segments that stayed the same since what the view
 * shows keep their nodes. `segments` come from the worker; without them the
 * Markdown parse runs here, as a step of its own.
 */
function* liveSteps(
  content: string,
  options: ElementOptions,
  shown: Shown,
  marker: string,
  segments: string[] | null,
): Generator<void, SegmentedDocument> {
  if (!segments) {
    yield;
    segments = markdownToSegments(content, marker, options);
  }
  return yield* renderSegmentsSteps(segments, shown.keptFor(options), marker, options);
}

/** A live rendering in one go (the reading view; another program may have rewritten the text). */
export function renderNow(
  content: string,
  options: ElementOptions,
  shown: Shown,
): SegmentedDocument {
  return runSteps(liveSteps(content, options, shown, newGeneratedMarker(), null));
}

/**
 * A large document that the view shows nothing of yet: the worker parses it
 * in pieces, and the page renders each piece as it comes, while the worker
 * reads on. Null when `isCurrent` turned false (a newer text came).
 */
async function renderInPieces(
  content: string,
  options: ElementOptions,
  shown: Shown,
  marker: string,
  isCurrent: () => boolean,
  onPart?: (doc: SegmentedDocument) => void,
): Promise<SegmentedDocument | null> {
  const rendering = new PiecewiseRendering(marker, options);
  // The page shows what is rendered so far once per frame at most: each
  // showing places only the nodes added since the last.
  let frame = 0;
  const showPart = () => {
    frame = 0;
    const part = rendering.soFar();
    if (isCurrent() && part && onPart) onPart(part);
  };
  try {
    await parseMarkdownInWorker(content, marker, shown, options, (piece) => {
      if (!isCurrent()) return;
      rendering.add(piece);
      if (onPart && frame === 0) {
        frame = typeof requestAnimationFrame === 'undefined' ? 0 : requestAnimationFrame(showPart);
        if (frame === 0) showPart();
      }
    });
  } catch (error) {
    if (frame !== 0) cancelAnimationFrame(frame);
    if (isSuperseded(error) || !isCurrent()) return null;
    // No worker: the whole rendering, on the page.
    return runStepsInTasks(liveSteps(content, options, shown, marker, null), isCurrent);
  }
  if (frame !== 0) cancelAnimationFrame(frame);
  return runStepsInTasks(rendering.finishSteps(), isCurrent);
}

/**
 * The same rendering without holding the page for long: the Markdown parse
 * runs in a worker (on the page only when no worker can run), and the steps
 * after it run as separate tasks, so that keys typed meanwhile are handled
 * between them. Null when `isCurrent` turned false (a newer text came).
 * A large document the view shows nothing of yet is handed to `onPart` as
 * its start is rendered, so that its first screen is painted before the rest.
 */
export async function renderLater(
  content: string,
  options: ElementOptions,
  shown: Shown,
  isCurrent: () => boolean,
  onPart?: (doc: SegmentedDocument) => void,
): Promise<SegmentedDocument | null> {
  const marker = newGeneratedMarker();
  if (content.length >= LARGE_DOCUMENT_CHARS && shown.keptFor(options).length === 0) {
    return renderInPieces(content, options, shown, marker, isCurrent, onPart);
  }
  let segments: string[] | null;
  try {
    segments = await parseMarkdownInWorker(content, marker, shown, options);
  } catch (error) {
    if (isSuperseded(error)) return null;
    segments = null;
  }
  const steps = function* (): Generator<void, SegmentedDocument> {
    const doc = yield* liveSteps(content, options, shown, marker, segments);
    // The placement compares new blocks by their markup: taken here, in a
    // step of its own, rather than while the page waits for the commit.
    yield;
    for (const node of doc.nodes) keyOf(node);
    return doc;
  };
  return runStepsInTasks(steps(), isCurrent);
}
