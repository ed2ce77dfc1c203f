import { lazy, Suspense } from 'react';

// The renderer and the layout's caller are heavy; they load with the screen.
const DocGraphView = lazy(() => import('./DocGraphView'));

/** The graph of links between the active project's documents. */
export function DocGraphPage() {
  return (
    <Suspense fallback={<div className="doc-graph-pending" aria-busy="true" />}>
      <DocGraphView />
    </Suspense>
  );
}
