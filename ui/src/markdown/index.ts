// Markdown rendering, grouped by stage; the arrows run one way, and each
// folder's README says what lives there and what it may import
// (ui/eslint.config.js enforces it):
//
//   parse/   pure: from source to HTML text; all that the parse worker loads
//   page/    the DOM without React: sanitising, decorating, whole documents
//   blocks/  highlighting, copying and scrolling of code; the lightbox
//   worker/  the parse worker and its client
//   live/    the incremental live view and the reader's clicks and keys
//   view/    React, on top
//
// hostile-corpus.json holds the hostile documents that the sanitiser's, the
// rendering's and the end-to-end tests share.
//
// What the rest of the app uses of it (the export takes the static rendering
// from static.ts, so that the parser stays out of the page's first chunk):

export type { InternalLinkHandler } from './live/dispatch';
export { collectCodeRefs, type CodeViewerTarget } from './parse/codeRefs';
export { jumpToFragment } from './live/dispatch';
export { documentRoute } from './parse/links';
export { MarkdownDocument } from './view/MarkdownDocument';
export { loadRenderingPipeline } from './view/pipeline';
export {
  buildHeadingTree,
  extractHeadings,
  type HeadingNode,
  type HeadingRecord,
} from './parse/headings';
