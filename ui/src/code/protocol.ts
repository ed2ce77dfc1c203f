// The messages between the page and the code worker.

import type { TableQuery, TableShape } from './tableModel';

/** A table's text: given whole, or fetched by the worker as it arrives. */
export type TableInput = { content: string } | { url: string };

export type CodeRequest =
  | { id: number; kind: 'highlight'; content: string; fileName: string }
  | { id: number; kind: 'open'; table: number; input: TableInput; fileName: string }
  | { id: number; kind: 'shape'; table: number; header: boolean }
  | { id: number; kind: 'query'; table: number; query: TableQuery }
  | { id: number; kind: 'rows'; table: number; from: number; to: number }
  | { id: number; kind: 'close'; table: number };

/** Rows of the current view: their cells and their data-row numbers. */
export interface RowSlice {
  from: number;
  cells: string[][];
  numbers: number[];
}

/** How far the reading of a table's file has come. */
export interface TableProgress {
  /** Records read so far. */
  records: number;
  /** Bytes read so far, and in all (0 when not known). */
  loaded: number;
  total: number;
  complete: boolean;
  /** Set when the reading failed after the first rows. */
  error?: string;
}

export type CodeResponse =
  | { id: number; ok: true; value: unknown }
  | { id: number; ok: false; error: string }
  | { progress: number; value: TableProgress };

export type { TableQuery, TableShape };
