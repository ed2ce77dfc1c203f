// The rendering pipeline loads apart from the page's first chunk, so that the
// app's first screen is painted without parsing it: it is asked for right
// after that paint (see main.tsx) and by the first document view, and is
// there long before a document's text has come from the host.

import { useEffect, useState } from 'react';

type Pipeline = typeof import('./renderingPipeline');

let loaded: Pipeline | null = null;
let loading: Promise<Pipeline> | null = null;

/** The pipeline, loaded once; a failed load is tried again by the next caller. */
export function loadRenderingPipeline(): Promise<Pipeline> {
  loading ??= import('./renderingPipeline').then(
    (pipeline) => (loaded = pipeline),
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The pipeline for a component: null until it has loaded, then it renders again. */
export function useRenderingPipeline(): Pipeline | null {
  const [pipeline, setPipeline] = useState(loaded);
  useEffect(() => {
    if (pipeline) return;
    let mounted = true;
    loadRenderingPipeline().then(
      (p) => {
        if (mounted) setPipeline(p);
      },
      (error: unknown) => console.error('The document renderer could not be loaded', error),
    );
    return () => {
      mounted = false;
    };
  }, [pipeline]);
  return pipeline;
}
