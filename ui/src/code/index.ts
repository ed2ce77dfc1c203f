// What the pages use of the code viewer. The dialog itself (with the table
// view and the worker client) loads with the first file opened.

import { lazy } from 'react';

export const CodeViewer = lazy(() => import('./CodeViewer'));
export type { CodeViewerProps, ViewerTarget } from './CodeViewer';
export { useResolvedCodeRefs, type ResolvedCodeRefs } from './useResolvedCodeRefs';
