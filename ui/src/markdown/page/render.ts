// The whole-document rendering: from Markdown source to the sanitised HTML
// tree, and to the decorated document a view shows or the export serialises.

import type { ElementOptions } from '../parse/elements';
import { markdownToHtml } from '../parse/markdownToHtml';
import { newGeneratedMarker } from '../parse/provenance';
import { decorateSteps, type DecoratedDocument } from './decorate';
import { parseAndSanitize, parseAndSanitizeSteps, removeMarks } from './sanitize';
import { runSteps } from './steps';

/**
 * The document as a sanitised element tree (the body of a parsed document):
 * rewrites, Markdown, HTML5 parsing, sanitising of the raw HTML, URL filter.
 */
export function renderMarkdownTree(source: string): HTMLElement {
  const marker = newGeneratedMarker();
  return parseAndSanitize(markdownToHtml(source, marker), marker);
}

/** The sanitised HTML of a Markdown document, before the element renderers. */
export function renderMarkdownHtml(source: string): string {
  return renderMarkdownTree(source).innerHTML;
}

export interface RenderedDocument extends DecoratedDocument {
  body: HTMLElement;
}

/**
 * The rest of the way for HTML that `markdownToHtml` wrote with `options`
 * and `marker`: HTML5 parse, sanitiser, the element renderers on the raw
 * HTML. In steps, so that a caller can spread them over tasks. The live view
 * keeps the parser's (inert) marks; a static rendering, which is serialised,
 * loses them.
 */
export function* renderDocumentSteps(
  html: string,
  marker: string,
  options: ElementOptions,
): Generator<void, RenderedDocument> {
  const { body, raw } = yield* parseAndSanitizeSteps(html, marker);
  const doc = yield* decorateSteps(body, raw, marker, options);
  if (options.staticMode) removeMarks(body);
  return { ...doc, body };
}

/** A Markdown document rendered for the view, in one go. */
export function renderDocument(source: string, options: ElementOptions): RenderedDocument {
  const marker = newGeneratedMarker();
  return runSteps(renderDocumentSteps(markdownToHtml(source, marker, options), marker, options));
}
