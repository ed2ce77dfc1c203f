// The rules of quick search and of find in a document, as pure functions on
// texts: parsing what was typed, normalising, scoring a document, the snippet
// of a result and its highlighted pieces, where opening a result jumps to,
// and the matches of a find in the source text. No DOM, no React, so that
// they are tested alone and any caller (a worker too) can run them.

/** One Markdown document as quick search sees it. */
export interface SearchItem {
  path: string;
  name: string;
  /** The folder part of the path; "." for the project root. */
  dir: string;
  /** The name without ".md". */
  title: string;
  /** "Project root" or the folder. */
  locationLabel: string;
  size: number;
  lastModified: string;
  /** The document's text; empty while it has not arrived. */
  content: string;
}

/** A document of the file list (its text comes from the contents). */
export interface ListedDocument {
  path: string;
  name: string;
  dir: string;
  size: number;
  lastModified: string;
}

/** The search item of a listed document with its text. */
export function searchItem(entry: ListedDocument, content: string): SearchItem {
  return {
    path: entry.path,
    name: entry.name,
    dir: entry.dir,
    title: entry.name.replace(/\.md$/i, ''),
    locationLabel: entry.dir === '.' ? 'Project root' : entry.dir,
    size: entry.size,
    lastModified: entry.lastModified,
    content,
  };
}

/** What was typed into quick search, with its two toggles. */
export interface SearchQuery {
  exact: boolean;
  caseSensitive: boolean;
  /** Exact: the typed text with blank runs collapsed; otherwise its normalised form. */
  phrase: string;
  /** Exact: the phrase alone; otherwise its distinct words. */
  terms: string[];
  /** Global and Unicode; case-insensitive unless `caseSensitive`. */
  pattern: RegExp;
}

/** Where opening a result lands: the text to find and which of its occurrences (from 0). */
export interface JumpTarget {
  text: string;
  occurrence: number;
}

/** One match of a find in the source text. */
export interface SourceMatch {
  /** "<line>-<start>-<end>". */
  key: string;
  /** From 1. */
  lineNumber: number;
  /** Character offsets within the line. */
  start: number;
  end: number;
  matchText: string;
  snippet: string;
}

/** A piece of a highlighted text. */
export interface HighlightPiece {
  text: string;
  match: boolean;
}

// Punctuation that separates words for non-exact search (backquote included).
const SEPARATORS = /[`*_#[\](){}<>:;,.!?/\\+=|"-]+/g;
const BLANKS = /\s+/g;
// A word character for whole-word matching: a Unicode letter, number or "_".
const WORD_BEFORE = '(?<![\\p{L}\\p{N}_])';
const WORD_AFTER = '(?![\\p{L}\\p{N}_])';

export const NO_PREVIEW = 'No content preview available.';
const SNIPPET_HEAD = 160;
const SNIPPET_BEFORE = 60;
const SNIPPET_AFTER = 100;
export const CONTENT_COUNT_LIMIT = 20;
export const FIND_LIMIT = 60;
const FIND_CONTEXT = 44;

export function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
}

/** Blank runs as one blank, trimmed. */
export function collapseBlanks(text: string): string {
  return text.replace(BLANKS, ' ').trim();
}

/** Lower-cased unless `caseSensitive`; punctuation runs and blank runs become one blank; trimmed. */
export function normalizeSearchText(text: string, caseSensitive: boolean): string {
  const cased = caseSensitive ? text : text.toLowerCase();
  return cased.replace(SEPARATORS, ' ').replace(BLANKS, ' ').trim();
}

/** The query typed, or null when nothing searchable is left of it. */
export function parseSearchQuery(
  text: string,
  exact: boolean,
  caseSensitive: boolean,
): SearchQuery | null {
  const phrase = exact ? collapseBlanks(text) : normalizeSearchText(text, caseSensitive);
  if (!phrase) return null;
  const flags = caseSensitive ? 'gu' : 'giu';
  if (exact) {
    const body = phrase.split(' ').map(escapeRegExp).join('\\s+');
    return {
      exact,
      caseSensitive,
      phrase,
      terms: [phrase],
      pattern: new RegExp(`${WORD_BEFORE}${body}${WORD_AFTER}`, flags),
    };
  }
  const terms = [...new Set(phrase.split(' '))];
  const alternatives = [...terms].sort((a, b) => b.length - a.length).map(escapeRegExp);
  return {
    exact,
    caseSensitive,
    phrase,
    terms,
    pattern: new RegExp(alternatives.join('|'), flags),
  };
}

/** A fresh copy of the query's pattern, so that callers never share its `lastIndex`. */
function patternOf(query: SearchQuery): RegExp {
  return new RegExp(query.pattern.source, query.pattern.flags);
}

/** Whether the pattern occurs in `text`. */
export function patternOccurs(query: SearchQuery, text: string): boolean {
  const pattern = query.pattern;
  pattern.lastIndex = 0;
  const found = pattern.test(text);
  pattern.lastIndex = 0;
  return found;
}

/** Occurrences of the pattern in `text`, counted up to `limit`. */
export function countOccurrences(query: SearchQuery, text: string, limit: number): number {
  const pattern = query.pattern;
  pattern.lastIndex = 0;
  let count = 0;
  while (count < limit) {
    const m = pattern.exec(text);
    if (!m) break;
    count++;
    // A pattern that can match nothing must still move on.
    if (m[0] === '') pattern.lastIndex++;
  }
  pattern.lastIndex = 0;
  return count;
}

/** The normalised fields of an item that non-exact scoring compares. */
export interface NormalizedFields {
  title: string;
  path: string;
  folder: string;
  content: string;
}

export function normalizeFields(item: SearchItem, caseSensitive: boolean): NormalizedFields {
  return {
    title: normalizeSearchText(item.title, caseSensitive),
    path: normalizeSearchText(item.path, caseSensitive),
    folder: normalizeSearchText(item.dir, caseSensitive),
    content: normalizeSearchText(item.content, caseSensitive),
  };
}

/**
 * The non-exact score from fields normalised beforehand. `contentHas` answers
 * whether the normalised content holds a text; callers that know the answer
 * already (from an earlier keystroke) pass their own.
 */
export function scoreNormalized(
  fields: Omit<NormalizedFields, 'content'>,
  query: SearchQuery,
  contentHas: (text: string) => boolean,
): number {
  let score = 0;
  const { title, path, folder } = fields;
  for (const term of query.terms) {
    if (title === term) score += 160;
    else if (title.startsWith(term)) score += 120;
    else if (title.includes(term)) score += 80;
    if (path === term) score += 100;
    else if (path.startsWith(term)) score += 72;
    else if (path.includes(term)) score += 44;
    if (folder.includes(term)) score += 18;
    if (contentHas(term)) score += 28;
  }
  const phrase = query.phrase;
  if (path === phrase) score += 220;
  else if (path.startsWith(phrase)) score += 120;
  else if (path.includes(phrase)) score += 60;
  if (contentHas(phrase)) score += 90;
  return score;
}

/** The exact-mode score; `contentCount` is the content's occurrences, up to the limit. */
export function scoreExact(item: SearchItem, query: SearchQuery, contentCount: number): number {
  let score = 0;
  if (patternOccurs(query, item.title)) score += 160;
  if (patternOccurs(query, item.path)) score += 100;
  if (contentCount > 0) score += 90 + contentCount;
  return score;
}

/** How well a document answers the query; 1 for every document without one. */
export function scoreDocument(item: SearchItem, query: SearchQuery | null): number {
  if (!query) return 1;
  if (query.exact)
    return scoreExact(item, query, countOccurrences(query, item.content, CONTENT_COUNT_LIMIT));
  const fields = normalizeFields(item, query.caseSensitive);
  return scoreNormalized(fields, query, (text) => fields.content.includes(text));
}

/**
 * The snippet of a text whose blank runs are collapsed already; `lowered`
 * is that text lower-cased (asked for only when it is needed).
 */
export function snippetOfCollapsed(
  collapsed: string,
  lowered: () => string,
  query: SearchQuery | null,
): string {
  if (!collapsed) return NO_PREVIEW;
  if (!query) return collapsed.slice(0, SNIPPET_HEAD);
  let at = -1;
  let length = 0;
  if (!query.exact) {
    at = (query.caseSensitive ? collapsed : lowered()).indexOf(query.phrase);
    length = query.phrase.length;
  }
  if (at < 0) {
    const pattern = patternOf(query);
    const m = pattern.exec(collapsed);
    if (m) {
      at = m.index;
      length = m[0].length;
    }
  }
  if (at < 0) return collapsed.slice(0, SNIPPET_HEAD);
  const start = Math.max(0, at - SNIPPET_BEFORE);
  const end = Math.min(collapsed.length, at + length + SNIPPET_AFTER);
  return (
    (start > 0 ? '...' : '') + collapsed.slice(start, end) + (end < collapsed.length ? '...' : '')
  );
}

/** The part of a document's text shown under a result, around the first match. */
export function searchSnippet(content: string, query: SearchQuery | null): string {
  const collapsed = collapseBlanks(content);
  return snippetOfCollapsed(collapsed, () => collapsed.toLowerCase(), query);
}

/** `text` cut into matched and unmatched pieces; all of it unmatched without a query. */
export function splitHighlights(text: string, query: SearchQuery | null): HighlightPiece[] {
  if (!query || !text) return text ? [{ text, match: false }] : [];
  const pieces: HighlightPiece[] = [];
  const pattern = patternOf(query);
  let from = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m[0] === '') {
      pattern.lastIndex++;
      continue;
    }
    if (m.index > from) pieces.push({ text: text.slice(from, m.index), match: false });
    pieces.push({ text: m[0], match: true });
    from = m.index + m[0].length;
  }
  if (from < text.length) pieces.push({ text: text.slice(from), match: false });
  return pieces;
}

/** Non-overlapping places of `needle` in `haystack` that start before `before`. */
function countBefore(haystack: string, needle: string, before: number): number {
  if (!needle) return 0;
  let count = 0;
  for (let at = haystack.indexOf(needle); at >= 0 && at < before;) {
    count++;
    at = haystack.indexOf(needle, at + needle.length);
  }
  return count;
}

/**
 * Where opening a result of `query` lands in its `content`: the matched text
 * as it stands there and how many times it occurs before (ignoring case).
 * `typed` is the text as typed. Null when nothing matches.
 */
export function locateJumpTarget(
  content: string,
  typed: string,
  query: SearchQuery,
): JumpTarget | null {
  let at = -1;
  let matched = '';
  if (!query.exact) {
    const haystack = query.caseSensitive ? content : content.toLowerCase();
    for (const wanted of [collapseBlanks(typed), query.phrase]) {
      if (!wanted) continue;
      const needle = query.caseSensitive ? wanted : wanted.toLowerCase();
      const found = haystack.indexOf(needle);
      if (found >= 0) {
        at = found;
        matched = content.slice(found, found + needle.length);
        break;
      }
    }
  }
  if (at < 0) {
    const m = patternOf(query).exec(content);
    if (!m) return null;
    at = m.index;
    matched = m[0];
  }
  const occurrence = countBefore(content.toLowerCase(), matched.toLowerCase(), at);
  return { text: collapseBlanks(matched), occurrence };
}

const LINE_BREAK = /\r?\n/;

/** The matches of a find query in a document's source, line by line, at most 60; case is ignored. */
export function findSourceMatches(text: string, query: string): SourceMatch[] {
  const wanted = collapseBlanks(query);
  if (!wanted) return [];
  const pattern = new RegExp(escapeRegExp(wanted), 'gi');
  const matches: SourceMatch[] = [];
  const lines = text.split(LINE_BREAK);
  for (let i = 0; i < lines.length && matches.length < FIND_LIMIT; i++) {
    const line = lines[i];
    pattern.lastIndex = 0;
    for (let m = pattern.exec(line); m && matches.length < FIND_LIMIT; m = pattern.exec(line)) {
      const start = m.index;
      const end = start + m[0].length;
      const from = Math.max(0, start - FIND_CONTEXT);
      const to = Math.min(line.length, end + FIND_CONTEXT);
      matches.push({
        key: `${i + 1}-${start}-${end}`,
        lineNumber: i + 1,
        start,
        end,
        matchText: m[0],
        snippet:
          (from > 0 ? '...' : '') + line.slice(from, to).trim() + (to < line.length ? '...' : ''),
      });
    }
  }
  return matches;
}
