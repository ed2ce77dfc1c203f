// The documents of one file list, prepared for quick search. Scoring every
// document on every keystroke is fast only when no keystroke normalises a
// text: each entry's normalised fields are made once (per entry, kept while
// its text stays the same, in slices between frames as the texts arrive),
// and the documents whose text holds a term are remembered, so that a longer
// term (the same word one letter further) is looked for only in them.

import {
  CONTENT_COUNT_LIMIT,
  collapseBlanks,
  countOccurrences,
  normalizeSearchText,
  scoreExact,
  scoreNormalized,
  snippetOfCollapsed,
  type SearchItem,
  type SearchQuery,
} from './search';

/** One result: the document, its score and the snippet under it. */
export interface SearchResult {
  item: SearchItem;
  score: number;
  snippet: string;
}

export const RESULT_LIMIT = 100;

interface Fields {
  title: string;
  path: string;
  folder: string;
  content: string;
}

/** What is kept per entry. */
interface Prepared {
  item: SearchItem;
  /** Lower-cased fields, made when the entry is prepared. */
  lower: Fields | null;
  /** Fields with their case, made the first time "Match case" is used. */
  cased: Fields | null;
}

function fields(item: SearchItem, caseSensitive: boolean): Fields {
  return {
    title: normalizeSearchText(item.title, caseSensitive),
    path: normalizeSearchText(item.path, caseSensitive),
    folder: normalizeSearchText(item.dir, caseSensitive),
    content: normalizeSearchText(item.content, caseSensitive),
  };
}

/**
 * The exact pattern with its "no word character before" written as a
 * character it consumes instead of a lookbehind, which the web view's
 * regular-expression compiler leaves to its slow interpreter. For a phrase
 * that starts with a word character it counts the same places: a match is
 * followed by a non-word character (or the end), which the next match, if
 * it starts right there, needs as its own. Other phrases keep the lookbehind.
 */
function withoutLookbehind(query: SearchQuery): SearchQuery {
  if (!/^[\p{L}\p{N}_]/u.test(query.phrase)) return query;
  const source = query.pattern.source.replace(
    /^\(\?<!\[\\p\{L\}\\p\{N\}_\]\)/,
    '(?:^|[^\\p{L}\\p{N}_])',
  );
  return { ...query, pattern: new RegExp(source, query.pattern.flags) };
}

const CANDIDATES_KEPT = 64;
const SNIPPETS_KEPT = 256;

const byPath = new Intl.Collator(undefined).compare;

export class SearchIndex {
  private readonly docs: Prepared[];
  /** Rank of each document in path order, so that no keystroke compares paths. */
  private readonly rank: Int32Array;
  private readonly inPathOrder: number[];
  private prepared = 0;
  /** Per case mode: term → indices of the documents whose normalised text holds it. */
  private readonly candidates = [new Map<string, Int32Array>(), new Map<string, Int32Array>()];
  /** Collapsed texts of documents shown as results lately, for their snippets. */
  private readonly collapsed = new Map<SearchItem, { text: string; lower: string | null }>();

  /**
   * `items`: the file list's documents; `previous`: the index of the list
   * before, whose prepared entries are kept where the text is the same.
   */
  constructor(items: readonly SearchItem[], previous?: SearchIndex | null) {
    const kept = new Map<string, Prepared>();
    if (previous) for (const doc of previous.docs) kept.set(doc.item.path, doc);
    this.docs = items.map((item) => {
      const old = kept.get(item.path);
      if (old && old.item.content === item.content && old.item.title === item.title)
        return { item, lower: old.lower, cased: old.cased };
      return { item, lower: null, cased: null };
    });
    // Texts arrive in pieces, each making a new index of the same paths:
    // their order is taken over rather than sorted again.
    const samePaths =
      previous &&
      previous.docs.length === this.docs.length &&
      previous.docs.every((doc, i) => doc.item.path === this.docs[i].item.path);
    if (samePaths) {
      this.inPathOrder = previous.inPathOrder;
      this.rank = previous.rank;
    } else {
      this.inPathOrder = this.docs.map((_, i) => i);
      this.inPathOrder.sort((a, b) => byPath(this.docs[a].item.path, this.docs[b].item.path));
      this.rank = new Int32Array(this.docs.length);
      this.inPathOrder.forEach((doc, rank) => (this.rank[doc] = rank));
    }
    while (this.prepared < this.docs.length && this.docs[this.prepared].lower) this.prepared++;
  }

  get size(): number {
    return this.docs.length;
  }

  /** True when every entry is prepared. */
  get ready(): boolean {
    return this.prepared >= this.docs.length;
  }

  /** Prepares entries until `deadline` (a `performance.now()` time); answers whether all are. */
  prepareUntil(deadline: number): boolean {
    while (this.prepared < this.docs.length) {
      const doc = this.docs[this.prepared++];
      doc.lower ??= fields(doc.item, false);
      if ((this.prepared & 15) === 0 && performance.now() > deadline) break;
    }
    return this.ready;
  }

  private fieldsOf(doc: Prepared, caseSensitive: boolean): Fields {
    if (caseSensitive) return (doc.cased ??= fields(doc.item, true));
    return (doc.lower ??= fields(doc.item, false));
  }

  /**
   * The documents whose normalised content holds `text`, found by looking
   * only in those that hold the longest known part of it.
   */
  private containing(text: string, caseSensitive: boolean): Int32Array {
    const cache = this.candidates[caseSensitive ? 1 : 0];
    const known = cache.get(text);
    if (known) {
      // Most recently used last, so the oldest is dropped first.
      cache.delete(text);
      cache.set(text, known);
      return known;
    }
    let from: Int32Array | null = null;
    for (const [part, docs] of cache)
      if (text.includes(part) && (!from || docs.length < from.length)) from = docs;
    const found: number[] = [];
    const look = (i: number) => {
      if (this.fieldsOf(this.docs[i], caseSensitive).content.includes(text)) found.push(i);
    };
    if (from) from.forEach(look);
    else for (let i = 0; i < this.docs.length; i++) look(i);
    const result = Int32Array.from(found);
    cache.set(text, result);
    if (cache.size > CANDIDATES_KEPT) cache.delete(cache.keys().next().value!);
    return result;
  }

  /** Scores of every document for `query` (0 where it does not match). */
  private scores(query: SearchQuery): Float64Array {
    const scores = new Float64Array(this.docs.length);
    const cs = query.caseSensitive;
    if (query.exact) {
      // Wherever the pattern occurs in a text, the normalised phrase occurs
      // in the normalised text (blank runs and punctuation become one blank
      // in both): only those documents are searched with the pattern.
      const normalized = normalizeSearchText(query.phrase, cs);
      const inContent = normalized ? this.containing(normalized, cs) : null;
      const counts = new Int32Array(this.docs.length);
      const searched = inContent ?? this.inPathOrder;
      const counter = withoutLookbehind(query);
      for (const i of searched)
        counts[i] = countOccurrences(counter, this.docs[i].item.content, CONTENT_COUNT_LIMIT);
      for (let i = 0; i < this.docs.length; i++)
        scores[i] = scoreExact(this.docs[i].item, query, counts[i]);
      return scores;
    }
    const has = new Map<string, Uint8Array>();
    for (const text of new Set([...query.terms, query.phrase])) {
      const mark = new Uint8Array(this.docs.length);
      for (const i of this.containing(text, cs)) mark[i] = 1;
      has.set(text, mark);
    }
    for (let i = 0; i < this.docs.length; i++) {
      scores[i] = scoreNormalized(
        this.fieldsOf(this.docs[i], cs),
        query,
        (text) => has.get(text)![i] === 1,
      );
    }
    return scores;
  }

  private snippet(item: SearchItem, query: SearchQuery | null): string {
    let text = this.collapsed.get(item);
    if (text) this.collapsed.delete(item);
    else text = { text: collapseBlanks(item.content), lower: null };
    this.collapsed.set(item, text);
    if (this.collapsed.size > SNIPPETS_KEPT)
      this.collapsed.delete(this.collapsed.keys().next().value!);
    const t = text;
    return snippetOfCollapsed(t.text, () => (t.lower ??= t.text.toLowerCase()), query);
  }

  /** The first 100 results, best first (then by path); all documents by path without a query. */
  search(query: SearchQuery | null): { results: SearchResult[]; total: number } {
    let order: number[];
    let scores: Float64Array | null = null;
    if (!query) {
      order = this.inPathOrder;
    } else {
      const s = this.scores(query);
      scores = s;
      order = [];
      for (let i = 0; i < s.length; i++) if (s[i] > 0) order.push(i);
      order.sort((a, b) => s[b] - s[a] || this.rank[a] - this.rank[b]);
    }
    const results = order.slice(0, RESULT_LIMIT).map((i) => ({
      item: this.docs[i].item,
      score: scores ? scores[i] : 1,
      snippet: this.snippet(this.docs[i].item, query),
    }));
    return { results, total: order.length };
  }
}
