// The messages between the page and the code worker.

import type { TableQuery, TableShape } from './tableModel';

export type CodeRequest =
  | { id: number; kind: 'highlight'; content: string; fileName: string }
  | { id: number; kind: 'open'; table: number; content: string; fileName: string }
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

export type CodeResponse =
  { id: number; ok: true; value: unknown } | { id: number; ok: false; error: string };

export type { TableQuery, TableShape };
