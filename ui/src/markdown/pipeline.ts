// From Markdown source to the sanitised HTML tree that the element renderers
// decorate for the page.

import { markdownToHtml } from './markdownToHtml';
import { newGeneratedMarker } from './provenance';
import { parseAndSanitize } from './sanitize';

/**
 * The document as a sanitised element tree (the body of a parsed document):
 * rewrites, Markdown, HTML5 parsing, sanitising of the raw HTML, URL filter.
 * `keepMarks` leaves the parser's (inert) marks on a tree that is only ever
 * placed in the page, never serialised.
 */
export function renderMarkdownTree(source: string, { keepMarks = false } = {}): HTMLElement {
  const marker = newGeneratedMarker();
  return parseAndSanitize(markdownToHtml(source, marker), marker, keepMarks);
}

/** The sanitised HTML of a Markdown document, before the element renderers. */
export function renderMarkdownHtml(source: string): string {
  return renderMarkdownTree(source).innerHTML;
}
