// The quick-search index of the active project's file list. The texts are
// fetched from the page's contents store once quick search is first used
// (the list comes without them), and each piece that arrives makes a new
// index that keeps what the last one had prepared; preparing runs in short
// slices between frames, never on a keystroke.

import { useEffect, useMemo, useState } from 'react';
import { SearchIndex } from './searchIndex';
import { searchItem, type ListedDocument } from './search';

/** Where the texts come from: the page's store of the project's document texts. */
export interface ContentsSource {
  peek(path: string): string | undefined;
  loadAll(options?: {
    signal?: AbortSignal;
    onProgress?(loaded: number, total: number): void;
  }): Promise<void>;
}

export interface SearchIndexState {
  index: SearchIndex;
  /** Texts here, and documents listed: the index is complete when they are equal. */
  loaded: number;
  total: number;
}

const SLICE_MS = 6;

/** The last index made from each store, whose prepared entries the next one takes over. */
const lastIndex = new WeakMap<ContentsSource, SearchIndex>();

/** `wanted`: true from the first time quick search opens; until then nothing is fetched. */
export function useSearchIndex(
  entries: readonly ListedDocument[],
  contents: ContentsSource,
  wanted: boolean,
): SearchIndexState {
  const [progress, setProgress] = useState({ contents, entries, loaded: 0, round: 0 });
  // Fetches what is missing for this list; a new list (a change on disk
  // drops the changed texts) fetches again.
  useEffect(() => {
    if (!wanted) return;
    const abort = new AbortController();
    let round = 0;
    void contents.loadAll({
      signal: abort.signal,
      onProgress: (loaded) => setProgress({ contents, entries, loaded, round: ++round }),
    });
    return () => abort.abort();
  }, [wanted, contents, entries]);

  const index = useMemo(() => {
    const items = entries.map((e) => searchItem(e, contents.peek(e.path) ?? ''));
    const made = new SearchIndex(items, lastIndex.get(contents));
    lastIndex.set(contents, made);
    return made;
    // A new piece of texts (progress) makes a new index.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entries, contents, progress]);
  useEffect(() => {
    if (!wanted) return;
    let timer = 0;
    const slice = () => {
      if (!index.prepareUntil(performance.now() + SLICE_MS)) timer = window.setTimeout(slice, 0);
    };
    timer = window.setTimeout(slice, 0);
    return () => clearTimeout(timer);
  }, [index, wanted]);

  const loaded =
    progress.contents === contents && progress.entries === entries
      ? progress.loaded
      : entries.filter((e) => contents.peek(e.path) !== undefined).length;
  return { index, loaded: Math.min(loaded, entries.length), total: entries.length };
}
