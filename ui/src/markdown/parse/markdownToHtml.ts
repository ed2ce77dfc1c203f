// The part of the rendering pipeline that needs no page: source rewrites and
// the Markdown parse, from text to an HTML string. It is pure and imports
// nothing from the DOM, so a worker can run it off the page's thread.

import type { Env, MarkdownIt, StateBlock, StateCore, Token } from 'markdown-it';
import { isDiagramKind, type DiagramKind } from '../../diagrams/blocks';
import { elementEnv, fenceLanguage, type ElementOptions } from './elements';
import { createMarkdownParser } from './markdownIt';
import { preprocessMarkdown } from './preprocess';
import { segmentStarts, type OpenElements } from './segments';

let shared: MarkdownIt | null = null;

// Written between segments while the document renders in one go: markdown-it
// turns every NUL of its input into U+FFFD, so no HTML it writes holds one.
const CUT = '\u0000';
const SEGMENT_CUT = 'segment_cut';

function getParser(): MarkdownIt {
  if (!shared) {
    shared = createMarkdownParser();
    shared.renderer.rules[SEGMENT_CUT] = () => CUT;
    shared.block.ruler.before('table', 'piece_pause', pauseRule);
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
 * The diagram blocks of a document per kind, in the order the renderer meets
 * them (blank ones too: each takes its place in the count), for whoever draws
 * them in advance of a static rendering.
 */
export function diagramSources(source: string): Record<DiagramKind, string[]> {
  const parser = getParser();
  const found: Record<DiagramKind, string[]> = { mermaid: [], drawio: [], flow: [] };
  for (const token of parser.parse(preprocessMarkdown(source), {})) {
    if (token.type !== 'fence') continue;
    const { language } = fenceLanguage(token.info, parser);
    if (isDiagramKind(language)) found[language].push(token.content);
  }
  return found;
}

type CoreRule = (state: StateCore) => void;
let sharedCoreRules: { before: CoreRule[]; after: CoreRule[] } | null = null;

/** The shared parser's core rules, in their order, before and after the block parse. */
function coreRules(parser: MarkdownIt): { before: CoreRule[]; after: CoreRule[] } {
  if (sharedCoreRules) return sharedCoreRules;
  // The chain as markdown-it runs it: its enabled rules, in order.
  const chain = parser.core.ruler.__rules__.filter((rule) => rule.enabled);
  const block = chain.findIndex((rule) => rule.name === 'block');
  sharedCoreRules = {
    before: chain.slice(0, block).map((rule) => rule.fn),
    after: chain.slice(block + 1).map((rule) => rule.fn),
  };
  return sharedCoreRules;
}

// Definitions that one part of a document takes from another: link
// references and footnotes (the footnotes' list also goes after the last
// block). A document with any is parsed as a whole.
const SHARED_DEFINITIONS = /\]:|\^\[/;

/**
 * Where the block parse of a document in pieces pauses: before the first
 * top-level block after line `from` that starts at or past `end` (an offset
 * in the source). `at` is the line it paused at, -1 while it has not.
 */
const pause = { from: 0, end: Infinity, at: -1 };

/** A block rule ahead of all others that ends the block parse where `pause` asks. */
function pauseRule(state: StateBlock, line: number): boolean {
  if (state.level !== 0 || state.parentType !== 'root') return false;
  if (line <= pause.from || state.bMarks[line] < pause.end) return false;
  pause.at = line;
  // The parse loop ends here: nothing is left to read.
  state.line = state.lineMax;
  return true;
}

/** The HTML of tokens with a cut before each start but the first token, split at the cuts. */
function renderInSegments(
  parser: MarkdownIt,
  tokens: Token[],
  starts: number[],
  env: Env,
): string[] {
  const TokenOf = tokens[0].constructor as new (
    type: string,
    tag: string,
    nesting: number,
  ) => Token;
  const cut = new TokenOf(SEGMENT_CUT, '', 0);
  const withCuts: Token[] = [];
  let next = 0;
  tokens.forEach((token, i) => {
    if (i === starts[next]) {
      if (i > 0) withCuts.push(cut);
      next++;
    }
    withCuts.push(token);
  });
  // One rendering for the lot: the rules look at the tokens next to theirs,
  // never past a top-level block.
  return parser.renderer.render(withCuts, parser.options, env).split(CUT);
}

/**
 * `markdownToHtml` cut into segments (see segments.ts), in pieces of about
 * `pieceChars` of source each (the first of `firstPieceChars`, when that is
 * smaller), so that a reader can go on with the first while the parser
 * reads on: every piece but the last is yielded as soon as it is parsed. A document that defines references or footnotes comes in
 * one piece. All the segments, joined, are the same HTML.
 */
export function* segmentPieces(
  source: string,
  marker: string,
  elements?: ElementOptions,
  pieceChars = Infinity,
  firstPieceChars = pieceChars,
): Generator<string[]> {
  const parser = getParser();
  const env = { ...(elements ? elementEnv(source, elements) : {}), generatedMarker: marker };
  const { before, after } = coreRules(parser);
  const whole = new parser.core.State(preprocessMarkdown(source), parser, env);
  for (const rule of before) rule(whole);
  const src = whole.src;
  if (!src) return;
  let size = Math.min(firstPieceChars, pieceChars);
  const inPieces = size < src.length && !SHARED_DEFINITIONS.test(src);
  const block = new parser.block.State(src, parser, env, []);
  // The last segment so far: the next piece may continue it (raw HTML left open).
  let held: string | null = null;
  let open: OpenElements = [];
  for (let line = 0; line < block.lineMax;) {
    block.tokens = [];
    pause.from = line;
    pause.end = inPieces ? block.bMarks[line] + size : Infinity;
    size = pieceChars;
    pause.at = -1;
    try {
      parser.block.tokenize(block, line, block.lineMax);
    } finally {
      pause.end = Infinity;
    }
    line = pause.at < 0 ? block.lineMax : pause.at;
    const piece = new parser.core.State('', parser, env);
    piece.tokens = block.tokens;
    for (const rule of after) rule(piece);
    const tokens = piece.tokens;
    if (tokens.length === 0) continue;
    const cuts = segmentStarts(tokens, open);
    open = cuts.open;
    const segments = renderInSegments(parser, tokens, cuts.starts, env);
    if (cuts.starts[0] !== 0) segments[0] = (held ?? '') + segments[0];
    else if (held !== null) segments.unshift(held);
    held = line < block.lineMax ? (segments.pop() ?? null) : null;
    if (segments.length > 0) yield segments;
  }
  if (held !== null) yield [held];
}

/** `markdownToHtml` cut into segments (see segments.ts): joined, they are the same HTML. */
export function markdownToSegments(
  source: string,
  marker: string,
  elements?: ElementOptions,
): string[] {
  return [...segmentPieces(source, marker, elements)].flat();
}
