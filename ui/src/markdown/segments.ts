// A rendered document in segments: runs of top-level blocks that the HTML5
// parser reads the same alone as within the whole document. The editor's
// preview re-parses only the segments a change touched and keeps the nodes
// of the others (see `renderSegmentsSteps`).
//
// Pure, with no DOM: the parse worker cuts the segments.

import type { Token } from 'markdown-it';

// Elements that never hold anything: their tags open nothing.
const VOID_ELEMENTS: ReadonlySet<string> = new Set([
  'area',
  'base',
  'br',
  'col',
  'embed',
  'hr',
  'img',
  'input',
  'keygen',
  'link',
  'meta',
  'param',
  'source',
  'track',
  'wbr',
]);

// In raw HTML: a whole comment, a tag with well-formed attributes (the same
// attribute syntax markdown-it accepts), or anything else that would start
// markup — whose reach (a comment or an attribute value left open, a
// declaration) this scan does not follow.
const RAW_MARKUP =
  /<!--[\s\S]*?-->|<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:\s+[a-zA-Z_:][a-zA-Z0-9:._-]*(?:\s*=\s*(?:[^"'=<>`\s]+|'[^']*'|"[^"]*"))?)*\s*(\/?)>|<[A-Za-z/!?]/g;

/** Raw HTML has left an element open, or markup this scan does not follow. */
const OPEN_FOR_GOOD = Number.POSITIVE_INFINITY;

/**
 * The number of elements raw HTML leaves open after `html`, `depth` being
 * open before it. Errs towards open: a tag closing another one than the last
 * opened still counts as closing one, and what the scan cannot follow leaves
 * the rest of the document in one segment.
 */
export function rawDepthAfter(html: string, depth: number): number {
  RAW_MARKUP.lastIndex = 0;
  for (let m = RAW_MARKUP.exec(html); m && depth !== OPEN_FOR_GOOD; m = RAW_MARKUP.exec(html)) {
    if (m[0].startsWith('<!--')) continue;
    const name = m[2]?.toLowerCase();
    if (name === undefined) return OPEN_FOR_GOOD;
    if (m[1]) depth = Math.max(0, depth - 1);
    else if (!m[3] && !VOID_ELEMENTS.has(name)) depth++;
  }
  return depth;
}

function rawDepthOf(token: Token, depth: number): number {
  if (token.type === 'html_block' || token.type === 'html_inline') {
    return rawDepthAfter(token.content, depth);
  }
  if (token.children) {
    for (const child of token.children) depth = rawDepthOf(child, depth);
  }
  return depth;
}

/**
 * Where a token stream can be cut into segments: the indexes of the top-level
 * blocks that start one, where no element of raw HTML is open. Always
 * starts with 0 (for a stream with tokens).
 */
export function segmentStarts(tokens: readonly Token[]): number[] {
  const starts: number[] = [];
  // Plugins leave `level` at 0 on the tokens they add (footnotes): blocks
  // are followed by their tokens' nesting instead.
  let blocks = 0;
  let raw = 0;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (blocks === 0 && raw === 0 && token.nesting !== -1) starts.push(i);
    blocks += token.nesting;
    raw = rawDepthOf(token, raw);
  }
  return starts;
}
