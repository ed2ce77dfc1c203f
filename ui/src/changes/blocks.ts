// A Markdown document as its top-level blocks (from the parser's line maps),
// and the diff of two documents block by block: what the rendered diff
// shows, a removed or inserted block as a whole, an edited paragraph word by
// word.

import markdownIt from 'markdown-it';
import type { MarkdownIt, Token } from 'markdown-it';
import { diffSequences, numberTexts } from './sequence';
import { splitLines, toLf } from './text';
import { diffWords, similarity, type WordPart } from './wordDiff';

export type BlockKind =
  'paragraph' | 'heading' | 'list' | 'quote' | 'code' | 'table' | 'html' | 'rule' | 'other';

export interface Block {
  kind: BlockKind;
  /** First line (0-based) and the line after the last. */
  start: number;
  end: number;
  /** Its source lines, joined with LF. */
  text: string;
}

// Block rules only: the blocks' extent does not depend on inline syntax, and
// leaving the inline parse out makes the split a fraction of a rendering.
let parser: MarkdownIt | null = null;
function blockTokens(text: string): Token[] {
  parser ??= markdownIt('commonmark', { html: true }).enable(['table']);
  const tokens: Token[] = [];
  parser.block.parse(text, parser, {}, tokens);
  return tokens;
}

const KINDS: Record<string, BlockKind> = {
  paragraph_open: 'paragraph',
  heading_open: 'heading',
  lheading_open: 'heading',
  bullet_list_open: 'list',
  ordered_list_open: 'list',
  blockquote_open: 'quote',
  fence: 'code',
  code_block: 'code',
  table_open: 'table',
  html_block: 'html',
  hr: 'rule',
};

/**
 * The top-level blocks of a document, in order. Lines no block covers that
 * hold text (link definitions, which the parser keeps no token for) make
 * blocks of their own, so that no change goes unseen.
 */
export function markdownBlocks(source: string): Block[] {
  const text = toLf(source);
  const lines = splitLines(text);
  const blocks: Block[] = [];
  const add = (kind: BlockKind, start: number, end: number) => {
    // A list's extent takes in the blank line after it.
    while (end > start + 1 && lines[end - 1].trim() === '') end--;
    blocks.push({ kind, start, end, text: lines.slice(start, end).join('\n') });
  };
  const addGap = (from: number, to: number) => {
    let start = -1;
    for (let i = from; i <= to; i++) {
      const blank = i === to || lines[i].trim() === '';
      if (!blank && start < 0) start = i;
      if (blank && start >= 0) {
        add('other', start, i);
        start = -1;
      }
    }
  };
  let covered = 0;
  for (const token of blockTokens(text)) {
    if (token.level !== 0 || token.nesting === -1 || !token.map) continue;
    const [start, end] = token.map;
    addGap(covered, start);
    add(KINDS[token.type] ?? 'other', start, end);
    covered = Math.max(covered, end);
  }
  addGap(covered, lines.length);
  return blocks;
}

export type BlockChange =
  | { kind: 'same'; text: string }
  | { kind: 'removed'; text: string }
  | { kind: 'inserted'; text: string }
  | { kind: 'changed'; block: BlockKind; before: string; after: string; words: WordPart[] };

// Kinds whose edits read well word by word; a code block or a table edited
// shows as the old one removed and the new one inserted.
const WORDWISE: ReadonlySet<BlockKind> = new Set(['paragraph', 'heading', 'list', 'quote']);
// Below this share of common text an edit reads better as a replacement.
const EDIT_SIMILARITY = 0.4;

/**
 * The blocks of `after` against those of `before`: runs of kept blocks (their
 * source as it is in `after`, blank lines between them kept), removed and
 * inserted ones, and blocks edited in place with their word diff.
 */
export function diffBlocks(before: string, after: string): BlockChange[] {
  const a = markdownBlocks(before);
  const b = markdownBlocks(after);
  const afterLines = splitLines(toLf(after));
  const beforeLines = splitLines(toLf(before));
  const changes: BlockChange[] = [];
  // Consecutive blocks of one side read as one source slice.
  const slice = (lines: string[], blocks: Block[]) =>
    lines.slice(blocks[0].start, blocks[blocks.length - 1].end).join('\n');
  const push = (change: BlockChange) => {
    const last = changes[changes.length - 1];
    if (change.kind !== 'changed' && last?.kind === change.kind) last.text += `\n\n${change.text}`;
    else changes.push(change);
  };

  let atA = 0;
  let atB = 0;
  let removed: Block[] = [];
  const [idsA, idsB] = numberTexts(
    a.map((block) => block.text),
    b.map((block) => block.text),
  );
  for (const { kind, count } of diffSequences(idsA, idsB)) {
    if (kind === 'removed') {
      removed = a.slice(atA, (atA += count));
      // An insertion follows at once when blocks were replaced.
      continue;
    }
    if (kind === 'inserted') {
      pairUp(removed, b.slice(atB, (atB += count)), beforeLines, afterLines, push, slice);
      removed = [];
      continue;
    }
    if (removed.length) push({ kind: 'removed', text: slice(beforeLines, removed) });
    removed = [];
    changes.push({ kind: 'same', text: slice(afterLines, b.slice(atB, (atB += count))) });
    atA += count;
  }
  if (removed.length) push({ kind: 'removed', text: slice(beforeLines, removed) });
  return changes;
}

/** Replaced blocks: those of one kind at the same place, alike enough, as edits; the rest as they are. */
function pairUp(
  removed: Block[],
  inserted: Block[],
  beforeLines: string[],
  afterLines: string[],
  push: (change: BlockChange) => void,
  slice: (lines: string[], blocks: Block[]) => string,
) {
  let i = 0;
  let pendingRemoved: Block[] = [];
  let pendingInserted: Block[] = [];
  const flush = () => {
    if (pendingRemoved.length) push({ kind: 'removed', text: slice(beforeLines, pendingRemoved) });
    if (pendingInserted.length)
      push({ kind: 'inserted', text: slice(afterLines, pendingInserted) });
    pendingRemoved = [];
    pendingInserted = [];
  };
  for (; i < Math.max(removed.length, inserted.length); i++) {
    const old = removed[i];
    const now = inserted[i];
    if (old && now && old.kind === now.kind && WORDWISE.has(now.kind)) {
      const words = diffWords(old.text, now.text);
      if (similarity(words) >= EDIT_SIMILARITY) {
        flush();
        push({ kind: 'changed', block: now.kind, before: old.text, after: now.text, words });
        continue;
      }
    }
    if (old) pendingRemoved.push(old);
    if (now) pendingInserted.push(now);
  }
  flush();
}
