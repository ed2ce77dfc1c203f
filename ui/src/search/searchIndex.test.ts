import { describe, expect, it } from 'vitest';
import { item } from './testItems';
import { parseSearchQuery, scoreDocument, searchSnippet, type SearchItem } from './search';
import { RESULT_LIMIT, SearchIndex } from './searchIndex';

const collate = new Intl.Collator().compare;
const WORDS = [
  'load',
  'data',
  'Loaded',
  'api',
  'guide',
  'API',
  'setup',
  'metadata',
  'café',
  '--',
  'a-',
  '-',
];
function corpus(count: number): SearchItem[] {
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const pick = () => WORDS[Math.floor(next() * WORDS.length)];
  return Array.from({ length: count }, (_, i) =>
    item(
      `${pick()}/${pick()}-${i}.md`,
      Array.from({ length: 12 }, () => pick()).join(next() > 0.5 ? ' ' : ', '),
    ),
  );
}

/** What the rules give when every document is scored afresh. */
function naive(items: SearchItem[], typed: string, exact: boolean, cs: boolean) {
  const query = parseSearchQuery(typed, exact, cs);
  const scored = items
    .map((it) => ({ it, score: scoreDocument(it, query) }))
    .filter((r) => r.score > 0);
  scored.sort((a, b) => b.score - a.score || collate(a.it.path, b.it.path));
  return scored
    .slice(0, RESULT_LIMIT)
    .map((r) => [r.it.path, r.score, searchSnippet(r.it.content, query)]);
}

describe('SearchIndex', () => {
  const items = corpus(300);
  // Typed one letter at a time, as a person does, so that narrowing by
  // earlier terms is used; then the toggles.
  const typing = [
    'l',
    'lo',
    'loa',
    'load',
    'load ',
    'load d',
    'load da',
    'load data',
    'data',
    'ap',
  ];
  it.each([
    [false, false],
    [true, false],
    [false, true],
    [true, true],
  ])('gives what scoring every document gives (exact %s, match case %s)', (exact, cs) => {
    const index = new SearchIndex(items);
    index.prepareUntil(Infinity);
    for (const typed of [...typing, 'café', 'api-guide', '--', '-', 'a-', '']) {
      const query = parseSearchQuery(typed, exact, cs);
      const got = index.search(query).results.map((r) => [r.item.path, r.score, r.snippet]);
      expect(got, typed).toEqual(naive(items, typed, exact, cs));
    }
  });

  it('lists every document by path without a query, and counts beyond the limit', () => {
    const index = new SearchIndex(items);
    const { results, total } = index.search(null);
    expect(total).toBe(300);
    expect(results).toHaveLength(RESULT_LIMIT);
    const paths = results.map((r) => r.item.path);
    expect(paths).toEqual([...items.map((i) => i.path)].sort(collate).slice(0, 100));
  });

  it('searches entries that were not prepared yet', () => {
    const index = new SearchIndex([item('a.md', 'zebra'), item('b.md', 'none')]);
    expect(index.ready).toBe(false);
    expect(
      index.search(parseSearchQuery('zebra', false, false)).results.map((r) => r.item.path),
    ).toEqual(['a.md']);
  });

  it('takes over prepared entries whose text is the same, and sees new texts', () => {
    const before = new SearchIndex([item('a.md', ''), item('b.md', 'old words')]);
    before.prepareUntil(Infinity);
    const after = new SearchIndex([item('a.md', 'zebra here'), item('b.md', 'old words')], before);
    const q = parseSearchQuery('zebra', false, false);
    expect(after.search(q).results.map((r) => r.item.path)).toEqual(['a.md']);
    expect(after.search(parseSearchQuery('words', false, false)).total).toBe(1);
  });
});
