// The part of the rendering pipeline that needs no page: source rewrites and
// the Markdown parse, from text to an HTML string. It is pure and imports
// nothing from the DOM, so a worker can run it off the page's thread.

import type { MarkdownIt } from 'markdown-it';
import { elementEnv, type ElementOptions } from './elements';
import { createMarkdownParser } from './markdownIt';
import { preprocessMarkdown } from './preprocess';

let parser: MarkdownIt | null = null;

/**
 * The HTML of a Markdown document, raw HTML still in it. Every element the
 * parser writes itself carries `marker` (see `generatedMarker`), so that the
 * sanitiser can tell them from the document's own raw HTML. With `elements`,
 * those elements are written in their final form for the document view.
 */
export function markdownToHtml(source: string, marker: string, elements?: ElementOptions): string {
  parser ??= createMarkdownParser();
  const env = elements ? elementEnv(source, elements) : {};
  return parser.render(preprocessMarkdown(source), { ...env, generatedMarker: marker });
}
