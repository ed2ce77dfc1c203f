// The document view and the rules it shares with the rest of the app.

export { CodeBlock, CopyCodeButton, JsonHighlighter } from './CodeBlock';
export {
  isCodeFilePath,
  nonCodeExtensions,
  parseAnchorRanges,
  parseCodeRef,
  parseLineRanges,
} from './codeRefs';
export type { CodeRef, CodeRefMap, CodeViewerTarget, LineRange } from './codeRefs';
export {
  buildHeadingTree,
  extractHeadings,
  headingSlug,
  headingText,
  uniqueHeadingId,
} from './headings';
export type { HeadingCounters, HeadingNode, HeadingRecord } from './headings';
export { formatJsonText, isJsonBlock, tokenizeJson } from './json';
export { Lightbox } from './Lightbox';
export { LightboxContext } from './lightboxContext';
export type { LightboxControls, LightboxPayload } from './lightboxContext';
export { docAssetUrl, documentRoute, isMarkdownPath, resolveDocHref } from './links';
export { MarkdownRenderer } from './MarkdownRenderer';
export type { BlockRendering, MarkdownRendererProps } from './MarkdownRenderer';
export { MarkdownDocument } from './MarkdownDocument';
export type { MarkdownDocumentProps } from './MarkdownDocument';
export { MarkdownView } from './MarkdownView';
export type { MarkdownViewProps } from './MarkdownView';
export { renderMarkdownHtml } from './pipeline';
export {
  expandCheckboxGlyphs,
  expandTagShortcodes,
  preprocessMarkdown,
  wrapSpacedLinkTargets,
} from './preprocess';
export type { InternalLinkHandler } from './rendererContext';
export { ZoomableMedia } from './ZoomableMedia';
export type { ZoomableMediaProps } from './ZoomableMedia';
