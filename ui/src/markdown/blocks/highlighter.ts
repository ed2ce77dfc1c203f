// Loads the highlighter on first use and highlights a document's code in
// short slices after it is on screen, so that neither the first paint of a
// document nor typing waits for the grammars.

type Highlight = typeof import('./highlight');

let loaded: Highlight | null = null;
let loading: Promise<Highlight> | null = null;

/** The highlighter module, loaded once per page. */
export function loadHighlighter(): Promise<Highlight> {
  loading ??= import('./highlight').then(
    (module) => (loaded = module),
    (error: unknown) => {
      // The next document tries again.
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The highlighter when it has loaded already, else null. */
export function loadedHighlighter(): Highlight | null {
  return loaded;
}

// Long enough to make progress, short enough that a keystroke or a scroll in
// between is never held up for more than a frame.
const SLICE_MS = 8;

/**
 * Highlights the code elements in document order, in slices of the page's
 * time; `before` sees each element just before it changes. Returns a function that stops the work (a newer document replaced
 * this one).
 */
export function scheduleHighlighting(
  code: readonly Element[],
  before?: (code: Element) => void,
): () => void {
  let stopped = false;
  if (code.length === 0) return () => {};
  const run = (module: Highlight) => {
    let next = 0;
    const slice = () => {
      if (stopped) return;
      const end = performance.now() + SLICE_MS;
      do {
        before?.(code[next]);
        module.highlightCode(code[next++]);
      } while (next < code.length && performance.now() < end);
      if (next < code.length) setTimeout(slice, 0);
    };
    // After the document is on screen, never inside its commit.
    setTimeout(slice, 0);
  };
  if (loaded) run(loaded);
  else {
    loadHighlighter().then(run, () => {
      // Without the grammars the code stays plain.
    });
  }
  return () => {
    stopped = true;
  };
}
