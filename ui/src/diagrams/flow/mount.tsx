// Flow diagrams in a document view: each frame the renderer wrote gets a
// React root of its own (the document's nodes are not React's), and loses it
// when the frame leaves the page, so that a playing diagram's timer stops
// with it.

import { createRoot, type Root } from 'react-dom/client';
import { LightboxContext, type LightboxControls } from '../../markdown/blocks/lightboxContext';
import { DIAGRAM_TEXTS } from '../blocks';
import { ProcessFlowDiagram } from './ProcessFlowDiagram';
import { tryLayoutFlow } from './layout';

const STATE = DIAGRAM_TEXTS.flow.state;
const DRAWN_WAIT_MS = 2000;

interface Mounted {
  root: Root;
  /** Ends the wait for the drawing, when the diagram goes before it is drawn. */
  settle(): void;
}

const roots = new Map<HTMLElement, Mounted>();
let sweeper: MutationObserver | null = null;
let sweepQueued = false;

function sweep(): void {
  sweepQueued = false;
  for (const frame of [...roots.keys()]) if (!frame.isConnected) unmountFlow(frame);
  if (roots.size === 0) {
    sweeper?.disconnect();
    sweeper = null;
  }
}

// The live view moves kept frames within one task: a frame counts as gone
// only when it is still out of the page a task later.
function watchRemovals(): void {
  if (sweeper) return;
  sweeper = new MutationObserver((records) => {
    if (sweepQueued || !records.some((r) => r.removedNodes.length > 0)) return;
    sweepQueued = true;
    setTimeout(sweep, 0);
  });
  sweeper.observe(document.body, { childList: true, subtree: true });
}

/** Removes the diagram drawn in `frame`, if any. */
export function unmountFlow(frame: HTMLElement): void {
  const mounted = roots.get(frame);
  if (!mounted) return;
  roots.delete(frame);
  mounted.root.unmount();
  mounted.settle();
}

/**
 * Draws the flow `definition` into `frame`, replacing what it shows; resolves
 * once the boxes are drawn (or the error is shown), with the frame's state,
 * or with null when the diagram was removed first.
 */
export function mountFlow(
  frame: HTMLElement,
  definition: string,
  lightbox: LightboxControls | null,
): Promise<'ready' | 'error' | null> {
  unmountFlow(frame);
  const result = tryLayoutFlow(definition);
  const state = 'error' in result ? 'error' : 'ready';
  const host = document.createElement('div');
  host.className = 'md-flow-host';
  frame.replaceChildren(host);
  frame.classList.remove('is-loading');
  frame.classList.add('md-flow-mounted');
  const root = createRoot(host);
  watchRemovals();
  return new Promise((resolve) => {
    const mounted: Mounted = { root, settle: () => resolve(null) };
    roots.set(frame, mounted);
    const drawn = () => {
      clearTimeout(fallback);
      if (roots.get(frame) !== mounted) return;
      frame.classList.toggle('md-diagram-error', state === 'error');
      frame.setAttribute(STATE, state);
      resolve(state);
    };
    // A canvas that cannot measure its boxes (a frame inside a closed
    // details element has no size) still lets the next diagram be drawn.
    const fallback = setTimeout(drawn, DRAWN_WAIT_MS);
    root.render(
      <LightboxContext.Provider value={lightbox}>
        <ProcessFlowDiagram definition={definition} result={result} onDrawn={drawn} />
      </LightboxContext.Provider>,
    );
  });
}
