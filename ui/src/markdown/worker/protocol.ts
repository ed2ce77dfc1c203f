// The messages between the page and the parse worker: plain data, copied
// across.

import type { ElementOptions } from '../parse/elements';

export interface ParseRequest {
  id: number;
  source: string;
  marker: string;
  /** Renders the parser's elements for the document view (see `markdownToHtml`). */
  elements?: ElementOptions;
  /** Answers in pieces of about this much source (see `segmentPieces`); one piece without it. */
  pieceChars?: number;
  /** The first piece's size, when smaller: what the page shows first comes sooner. */
  firstPieceChars?: number;
}

/**
 * The HTML in segments (see `segmentPieces`), one message per piece, then one
 * that says the parse is done; or why it failed.
 */
export type ParseAnswer =
  { id: number; piece: string[] } | { id: number; done: true } | { id: number; error: string };

/** Stops the parse of request `cancel`, whose caller no longer waits for it (no answer follows). */
export interface ParseCancel {
  cancel: number;
}

export type ParseMessage = ParseRequest | ParseCancel;
