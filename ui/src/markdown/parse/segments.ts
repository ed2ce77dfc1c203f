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

// In raw HTML: a whole comment (as the HTML5 parser ends one), a tag with well-formed attributes (the same
// attribute syntax markdown-it accepts), or anything else that would start
// markup — whose reach (a comment or an attribute value left open, a
// declaration) this scan does not follow.
const RAW_MARKUP =
  /<!---?>|<!--[\s\S]*?--!?>|<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:\s+[a-zA-Z_:][a-zA-Z0-9:._-]*(?:\s*=\s*(?:[^"'=<>`\s]+|'[^']*'|"[^"]*"))?)*\s*(\/?)>|<[A-Za-z/!?]/g;

// Elements whose content is text up to their own end tag: markup after an
// unclosed one, the parser's included, would show as text.
const RAW_TEXT_ELEMENTS: ReadonlySet<string> = new Set([
  'iframe',
  'noembed',
  'noframes',
  'noscript',
  'plaintext',
  'script',
  'style',
  'textarea',
  'title',
  'xmp',
]);

/** The elements raw HTML has left open, innermost last; null when the scan cannot tell. */
export type OpenElements = readonly string[] | null;

/**
 * The elements raw HTML leaves open after `html`, `open` being open before
 * it. Errs towards null, which leaves the rest of the document in one
 * segment: an end tag that is not the last opened element's (the HTML5
 * parser's repairs are not followed), a text element left open, markup the
 * scan does not read.
 */
export function rawOpenAfter(html: string, open: OpenElements): OpenElements {
  if (open === null) return null;
  const stack = [...open];
  RAW_MARKUP.lastIndex = 0;
  for (let m = RAW_MARKUP.exec(html); m; m = RAW_MARKUP.exec(html)) {
    if (m[0].startsWith('<!--')) continue;
    const name = m[2]?.toLowerCase();
    if (name === undefined) return null;
    if (m[1]) {
      if (stack.pop() !== name) return null;
    } else if (RAW_TEXT_ELEMENTS.has(name)) {
      // Its text runs to its end tag, in this same piece of raw HTML or never.
      const end = new RegExp(`</${name}[\\s/>]`, 'gi');
      end.lastIndex = RAW_MARKUP.lastIndex;
      const found = end.exec(html);
      const close = found ? html.indexOf('>', found.index) : -1;
      if (close < 0) return null;
      RAW_MARKUP.lastIndex = close + 1;
    } else if (VOID_ELEMENTS.has(name)) {
      continue;
    } else if (!(m[3] && (stack.includes('svg') || stack.includes('math')))) {
      // "/>" closes an element only in SVG and MathML.
      stack.push(name);
    }
  }
  return stack;
}

function rawOpenOf(token: Token, open: OpenElements): OpenElements {
  if (token.type === 'html_block' || token.type === 'html_inline') {
    return rawOpenAfter(token.content, open);
  }
  if (token.children) {
    for (const child of token.children) open = rawOpenOf(child, open);
  }
  return open;
}

/**
 * Where a token stream can be cut into segments: the indexes of the top-level
 * blocks that start one, where no element of raw HTML is open (`open` being
 * open before the stream), and what is left open after it. Starts with 0
 * unless raw HTML was left open before.
 */
export function segmentStarts(
  tokens: readonly Token[],
  open: OpenElements = [],
): { starts: number[]; open: OpenElements } {
  const starts: number[] = [];
  // Plugins leave `level` at 0 on the tokens they add (footnotes): blocks
  // are followed by their tokens' nesting instead.
  let blocks = 0;
  let raw = open;
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (blocks === 0 && raw?.length === 0 && token.nesting !== -1) starts.push(i);
    blocks += token.nesting;
    raw = rawOpenOf(token, raw);
  }
  return { starts, open: raw };
}
