// The part of the rendering pipeline that needs no page: source rewrites and
// the Markdown parse, from text to an HTML string. It is pure and imports
// nothing from the DOM, so a worker can run it off the page's thread.

import type { MarkdownIt, Token } from 'markdown-it';
import { elementEnv, type ElementOptions } from './elements';
import { createMarkdownParser } from './markdownIt';
import { preprocessMarkdown } from './preprocess';
import { segmentStarts } from './segments';

let shared: MarkdownIt | null = null;

// Written between segments while the document renders in one go: markdown-it
// turns every NUL of its input into U+FFFD, so no HTML it writes holds one.
const CUT = '\u0000';
const SEGMENT_CUT = 'segment_cut';

function getParser(): MarkdownIt {
  if (!shared) {
    shared = createMarkdownParser();
    shared.renderer.rules[SEGMENT_CUT] = () => CUT;
  }
  return shared;
}

/**
 * The HTML of a Markdown document, raw HTML still in it. Every element the
 * parser writes itself carries `marker` (see `generatedMarker`), so that the
 * sanitiser can tell them from the document's own raw HTML. With `elements`,
 * those elements are written in their final form for the document view.
 */
export function markdownToHtml(source: string, marker: string, elements?: ElementOptions): string {
  const parser = getParser();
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
  const parser = getParser();
  const env = { ...(elements ? elementEnv(source, elements) : {}), generatedMarker: marker };
  const tokens = parser.parse(preprocessMarkdown(source), env);
  if (tokens.length === 0) return [];
  const starts = segmentStarts(tokens);
  // One rendering with a cut before each segment but the first: the rules
  // look at the tokens next to theirs, never past a top-level block.
  const TokenOf = tokens[0].constructor as new (
    type: string,
    tag: string,
    nesting: number,
  ) => Token;
  const cut = new TokenOf(SEGMENT_CUT, '', 0);
  const withCuts: Token[] = [];
  let next = 1;
  tokens.forEach((token, i) => {
    if (i === starts[next]) {
      withCuts.push(cut);
      next++;
    }
    withCuts.push(token);
  });
  return parser.renderer.render(withCuts, parser.options, env).split(CUT);
}
