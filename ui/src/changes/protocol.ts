// The messages between the page and the changes worker: plain data, copied across.

import type { BlockChange } from './blocks';
import type { Merge } from './merge';

export type ChangesRequest =
  | { id: number; op: 'blocks'; before: string; after: string }
  | { id: number; op: 'merge'; base: string; mine: string; theirs: string };

export type ChangesAnswer =
  | { id: number; blocks: BlockChange[] }
  | { id: number; merge: Merge }
  | { id: number; error: string };
