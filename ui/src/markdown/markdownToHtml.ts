// The part of the rendering pipeline that needs no page: source rewrites and
// the Markdown parse, from text to an HTML string. It is pure and imports
// nothing from the DOM, so a worker can run it off the page's thread.

import type { MarkdownIt } from 'markdown-it';
import { elementEnv, type ElementOptions } from './elements';
import { createMarkdownParser } from './markdownIt';
import { preprocessMarkdown } from './preprocess';
import { segmentStarts } from './segments';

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

/**
 * `markdownToHtml` cut into segments (see segments.ts): joined, they are the
 * same HTML.
 */
export function markdownToSegments(
  source: string,
  marker: string,
  elements?: ElementOptions,
): string[] {
  parser ??= createMarkdownParser();
  const env = { ...(elements ? elementEnv(source, elements) : {}), generatedMarker: marker };
  const tokens = parser.parse(preprocessMarkdown(source), env);
  const starts = segmentStarts(tokens);
  return starts.map((start, i) =>
    parser!.renderer.render(tokens.slice(start, starts[i + 1]), parser!.options, env),
  );
}
