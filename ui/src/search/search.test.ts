import { describe, expect, it } from 'vitest';
import { item as listed } from './testItems';
import {
  findSourceMatches,
  locateJumpTarget,
  normalizeSearchText,
  NO_PREVIEW,
  parseSearchQuery,
  scoreDocument,
  searchSnippet,
  splitHighlights,
} from './search';

const item = (path: string, content = '') => listed(path, content, '2025-01-05T00:00:00.000Z');

const q = (text: string, exact = false, caseSensitive = false) =>
  parseSearchQuery(text, exact, caseSensitive)!;

describe('normalizeSearchText', () => {
  it.each([
    ['API-Guide', false, 'api guide'],
    ['API-Guide', true, 'API Guide'],
    ['  a  --  b  ', false, 'a b'],
    ['`code`*em*_u_#h[l](u){c}<t>:;,.!?/\\+=|"x', false, 'code em u h l u c t x'],
    ['docs/guide/intro.md', false, 'docs guide intro md'],
    ['tab\tand\nnewline', false, 'tab and newline'],
    ['--', false, ''],
    ["it's 50% @home", false, "it's 50% @home"],
  ])('%j (case %s) → %j', (text, caseSensitive, expected) => {
    expect(normalizeSearchText(text, caseSensitive)).toBe(expected);
  });
});

describe('parseSearchQuery', () => {
  it.each([
    ['', false],
    ['   ', false],
    ['--', false],
    ['   ', true],
  ])('%j (exact %s) gives no query', (text, exact) => {
    expect(parseSearchQuery(text, exact, false)).toBeNull();
  });

  it.each([
    ['api-guide', false, false, 'api guide', ['api', 'guide']],
    ['Load   Data', true, false, 'Load Data', ['Load Data']],
    ['guide guide api', false, false, 'guide guide api', ['guide', 'api']],
    ['API', false, true, 'API', ['API']],
    ['  a-b  ', true, false, 'a-b', ['a-b']],
  ])('%j (exact %s, case %s) → phrase %j, terms %j', (text, exact, cs, phrase, terms) => {
    const parsed = q(text, exact, cs);
    expect(parsed.phrase).toBe(phrase);
    expect(parsed.terms).toEqual(terms);
    expect(parsed.pattern.global).toBe(true);
    expect(parsed.pattern.unicode).toBe(true);
    expect(parsed.pattern.ignoreCase).toBe(!cs);
  });

  it('puts the longest term first, so the longer of two overlapping words is matched', () => {
    const pieces = splitHighlights('the guidebook', q('guide guidebook'));
    expect(pieces).toEqual([
      { text: 'the ', match: false },
      { text: 'guidebook', match: true },
    ]);
  });

  describe('exact mode matches the phrase as whole words', () => {
    it.each([
      ['load data', 'we load data here', true],
      ['load data', 'we load \t  data here', true],
      ['load data', 'load\ndata', true],
      ['load data', 'loaded data', false],
      ['load data', 'reload data', false],
      ['load data', 'load database', false],
      ['load data', 'load_data', false],
      ['load data', '(load data)', true],
      ['café', 'un café noir', true],
      ['café', 'cafés', false],
      ['a.b', 'x a.b y', true],
      ['a.b', 'axb', false],
      ['C++', 'we use C++ daily', true],
      ['v2', 'v23', false],
    ])('%j in %j: %s', (phrase, text, expected) => {
      const parsed = q(phrase, true);
      parsed.pattern.lastIndex = 0;
      expect(parsed.pattern.test(text)).toBe(expected);
    });
  });
});

describe('scoreDocument', () => {
  it('scores 1 without a query', () => {
    expect(scoreDocument(item('a.md', 'x'), null)).toBe(1);
  });

  it.each([
    // title equals both terms? no: the title "api-guide" normalises to "api guide",
    // which starts with "api" (+120) and contains "guide" (+80); the path
    // "api-guide.md" → "api guide md" starts with "api" (+72) and contains
    // "guide" (+44); the phrase "api guide" starts the path (+120).
    ['api-guide', 'api-guide.md', '', 120 + 80 + 72 + 44 + 120],
    // Title equals the term, path starts with it, content holds it and the phrase.
    ['setup', 'setup.md', 'run setup first', 160 + 72 + 28 + 120 + 90],
    // Folder contains the term; content does not.
    ['guide', 'guide/intro.md', 'nothing', 72 + 18 + 120],
    // Content only.
    ['widget', 'a.md', 'the Widget is here', 28 + 90],
    // Nothing.
    ['zebra', 'a.md', 'no stripes', 0],
    // Title equals one term, the path holds both and equals the phrase ("readme md").
    ['readme md', 'README.md', '', 160 + 72 + 44 + 220],
  ])('%j over %s: %i', (typed, path, content, expected) => {
    expect(scoreDocument(item(path, content), q(typed))).toBe(expected);
  });

  it.each([
    // Title (+160), path (+100), content 3 times (+90+3).
    ['intro', 'intro.md', 'intro, intro and intro', 160 + 100 + 93],
    // Occurrences in the content are counted up to 20.
    ['x', 'a.md', 'x '.repeat(50), 90 + 20],
    // Whole words only.
    ['load data', 'a.md', 'reload data; loaded data', 0],
    ['load data', 'a.md', 'load   data', 91],
  ])('exact %j over %s: %i', (typed, path, content, expected) => {
    expect(scoreDocument(item(path, content), q(typed, true))).toBe(expected);
  });

  it('match case changes what scores', () => {
    const doc = item('notes.md', 'The API is stable');
    expect(scoreDocument(doc, q('api', false, false))).toBeGreaterThan(0);
    expect(scoreDocument(doc, q('api', false, true))).toBe(0);
    expect(scoreDocument(doc, q('API', false, true))).toBe(28 + 90);
    expect(scoreDocument(doc, q('api', true, true))).toBe(0);
  });
});

describe('searchSnippet', () => {
  const long = `${'a '.repeat(100)}needle${' b'.repeat(100)}`;
  it.each([
    ['', 'x', NO_PREVIEW],
    [' \n\t ', 'x', NO_PREVIEW],
    ['short   text\n\nhere', null, 'short text here'],
    ['x'.repeat(200), null, 'x'.repeat(160)],
    // Not found: the head.
    ['y'.repeat(200), 'zzz', 'y'.repeat(160)],
    // Around the match: 60 before, 100 after, with dots where cut.
    [long, 'needle', `...${long.slice(200 - 60, 206 + 100)}...`],
    // At the start: no leading dots.
    ['needle and the rest', 'needle', 'needle and the rest'],
  ])('%#', (content, typed, expected) => {
    expect(searchSnippet(content, typed === null ? null : q(typed))).toBe(expected);
  });

  it('finds the phrase of a non-exact query, ignoring case, before its terms', () => {
    const text = `Guide first. ${'x '.repeat(60)}the api guide here`;
    const snippet = searchSnippet(text, q('API-guide'));
    expect(snippet.startsWith('...')).toBe(true);
    expect(snippet).toContain('the api guide here');
  });

  it('falls back to the first term match when the phrase is absent', () => {
    expect(searchSnippet('only guide here', q('api guide'))).toBe('only guide here');
  });
});

describe('splitHighlights', () => {
  it.each([
    ['plain text', null, [{ text: 'plain text', match: false }]],
    ['', 'x', []],
    [
      'Api and api',
      'api',
      [
        { text: 'Api', match: true },
        { text: ' and ', match: false },
        { text: 'api', match: true },
      ],
    ],
    ['nothing', 'zzz', [{ text: 'nothing', match: false }]],
  ])('%j with %j', (text, typed, expected) => {
    expect(splitHighlights(text, typed === null ? null : q(typed))).toEqual(expected);
  });
});

describe('locateJumpTarget', () => {
  it.each([
    // Third occurrence: two earlier places of the matched text.
    ['alpha beta. Alpha. ALPHA', 'alpha', false, { text: 'alpha', occurrence: 0 }],
    ['one two. one two. three one two', 'three one', false, { text: 'three one', occurrence: 0 }],
    // The typed query (blanks collapsed) is looked for before the phrase.
    ['a  api-guide b', 'api-guide', false, { text: 'api-guide', occurrence: 0 }],
    // Neither typed text nor phrase: the first match of the pattern (a term).
    ['x guide y guide', 'api guide', false, { text: 'guide', occurrence: 0 }],
    // Exact mode: the pattern, whole words, with its own blanks collapsed.
    ['reload data, load \n data', 'load data', true, { text: 'load data', occurrence: 0 }],
  ])('%j for %j (exact %s)', (content, typed, exact, expected) => {
    expect(locateJumpTarget(content, typed, q(typed, exact))).toEqual(expected);
  });

  it('counts the earlier places of the matched text, also inside other words', () => {
    // The whole word "data" is at 10; find, which ignores word edges, also
    // marks the "data" of "metadata" first.
    expect(locateJumpTarget('metadata, data', 'data', q('data', true))).toEqual({
      text: 'data',
      occurrence: 1,
    });
  });

  it('counts non-overlapping places from the start, ignoring case', () => {
    // "aa" is at 0 and 2 (not also at 1 and 3) before the "aA" at 4.
    expect(locateJumpTarget('aaaaaA', 'aA', q('aA', false, true))).toEqual({
      text: 'aA',
      occurrence: 2,
    });
  });

  it('gives no target when nothing matches', () => {
    expect(locateJumpTarget('nothing here', 'zebra', q('zebra'))).toBeNull();
  });

  it('respects match case', () => {
    expect(locateJumpTarget('api API', 'API', q('API', false, true))).toEqual({
      text: 'API',
      occurrence: 1,
    });
  });
});

describe('findSourceMatches', () => {
  it.each([
    ['', 'anything'],
    ['   ', 'anything'],
  ])('query %j gives none', (query, text) => {
    expect(findSourceMatches(text, query)).toEqual([]);
  });

  it('lists every match of every line in order, ignoring case, with line numbers from 1', () => {
    const matches = findSourceMatches('Foo foo\r\nbar\nFOO', 'foo');
    expect(matches.map((m) => [m.key, m.lineNumber, m.start, m.end, m.matchText])).toEqual([
      ['1-0-3', 1, 0, 3, 'Foo'],
      ['1-4-7', 1, 4, 7, 'foo'],
      ['3-0-3', 3, 0, 3, 'FOO'],
    ]);
  });

  it('collapses the blanks of the query and treats it as plain text', () => {
    expect(findSourceMatches('a.b axb (x)', '  a.b ').map((m) => m.matchText)).toEqual(['a.b']);
    expect(findSourceMatches('f(x) + (x)', '(x)').length).toBe(2);
  });

  it('stops after 60 matches', () => {
    expect(findSourceMatches('x '.repeat(100), 'x').length).toBe(60);
  });

  it('finds text that bold splits in the rendering', () => {
    expect(findSourceMatches('a **very** big deal', 'very** big').length).toBe(1);
  });

  it.each([
    ['short line with word', 'word', 'short line with word'],
    [
      `${'l'.repeat(50)} word ${'r'.repeat(50)}`,
      'word',
      `...${'l'.repeat(43)} word ${'r'.repeat(43)}...`,
    ],
  ])('snippet of %#', (line, query, snippet) => {
    expect(findSourceMatches(line, query)[0].snippet).toBe(snippet);
  });
});
