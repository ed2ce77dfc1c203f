// From Markdown source to the sanitised HTML tree that the element renderers
// turn into React elements.

import { highlightCodeBlocks } from './highlight';
import { createMarkdownParser } from './markdownIt';
import { preprocessMarkdown } from './preprocess';
import { sanitizeHtml } from './sanitize';

let parser: ReturnType<typeof createMarkdownParser> | null = null;

/**
 * The document as a sanitised element tree (the body of a parsed document):
 * rewrites, Markdown, HTML5 parsing, sanitising, highlighting, URL filter.
 */
export function renderMarkdownTree(source: string): HTMLElement {
  parser ??= createMarkdownParser();
  // Sanitising applies the URL filter too; highlighting adds only its own
  // spans, so the order of the two makes no difference.
  const body = sanitizeHtml(parser.render(preprocessMarkdown(source)));
  highlightCodeBlocks(body);
  return body;
}

/** The sanitised HTML of a Markdown document, before the element renderers. */
export function renderMarkdownHtml(source: string): string {
  return renderMarkdownTree(source).innerHTML;
}
