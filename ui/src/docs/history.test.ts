import { describe, expect, it } from 'vitest';
import {
  EMPTY_HISTORY,
  historyTarget,
  parseStoredHistory,
  recordHistoryEntry,
  type DocumentHistory,
  type HistoryEntry,
} from './history';

const at = (
  idx: number | null,
  path: string,
  projectId = 'p1',
  key = `k${idx}-${path}`,
): HistoryEntry => ({
  key,
  idx,
  path,
  projectId,
});

/** Records the entries in order. */
const visit = (...entries: HistoryEntry[]) =>
  entries.reduce<DocumentHistory>((h, e) => recordHistoryEntry(h, e), EMPTY_HISTORY);
const paths = (h: DocumentHistory) => h.entries.map((e) => e.path);

describe('recordHistoryEntry', () => {
  it('discards the forward part when a new document is opened after going back', () => {
    // A, B, C; back twice (the browser returns to A's entry); then D.
    let h = visit(at(1, 'a.md'), at(2, 'b.md'), at(3, 'c.md'));
    h = recordHistoryEntry(h, at(1, 'a.md'));
    expect(h.cursor).toBe(0);
    expect(paths(h)).toEqual(['a.md', 'b.md', 'c.md']);
    h = recordHistoryEntry(h, at(2, 'd.md'));
    expect(paths(h)).toEqual(['a.md', 'd.md']);
    expect(h.cursor).toBe(1);
  });

  it('replaces rather than repeats the same document opened twice in a row', () => {
    const h = visit(at(1, 'a.md'), at(2, 'a.md'));
    expect(h.entries).toEqual([at(2, 'a.md')]);
  });

  it('starts over when the entry at the cursor belongs to another project', () => {
    const h = visit(at(1, 'a.md', 'p1'), at(2, 'b.md', 'p1'), at(3, 'c.md', 'p2'));
    expect(h.entries).toEqual([at(3, 'c.md', 'p2')]);
    expect(historyTarget(h, -1)).toBeNull();
  });

  it('drops entries at or past the position of a replaced browser entry', () => {
    // The URL of the entry at position 2 is replaced by the default document.
    const h = visit(at(1, 'a.md'), at(2, 'gone.md'), at(2, 'README.md', 'p1', 'other'));
    expect(paths(h)).toEqual(['a.md', 'README.md']);
  });

  it('keeps entries of unknown position and the last 200 entries', () => {
    const unknown = visit(at(null, 'a.md'), at(null, 'b.md'), at(1, 'c.md'));
    expect(paths(unknown)).toEqual(['a.md', 'b.md', 'c.md']);

    let h = EMPTY_HISTORY;
    for (let i = 0; i < 205; i++) h = recordHistoryEntry(h, at(i, `d${i}.md`));
    expect(h.entries).toHaveLength(200);
    expect(h.entries[0].path).toBe('d5.md');
    expect(h.cursor).toBe(199);
  });
});

describe('historyTarget', () => {
  it.each([
    ['back by the difference of positions', [at(1, 'a.md'), at(4, 'b.md')], 1, -1, 'a.md', -3],
    ['forward by the difference of positions', [at(1, 'a.md'), at(4, 'b.md')], 0, 1, 'b.md', 3],
    ['one step when a position is unknown', [at(null, 'a.md'), at(4, 'b.md')], 1, -1, 'a.md', -1],
    ['one step when both positions are equal', [at(2, 'a.md'), at(2, 'b.md')], 0, 1, 'b.md', 1],
  ] as const)('%s', (_, entries, cursor, step, path, delta) => {
    const target = historyTarget({ entries: [...entries], cursor }, step);
    expect(target?.entry.path).toBe(path);
    expect(target?.delta).toBe(delta);
  });

  it('has no target past either end', () => {
    const h = visit(at(1, 'a.md'));
    expect(historyTarget(h, -1)).toBeNull();
    expect(historyTarget(h, 1)).toBeNull();
    expect(historyTarget(EMPTY_HISTORY, -1)).toBeNull();
  });
});

describe('parseStoredHistory', () => {
  it('reads back what was stored', () => {
    const h = visit(at(1, 'a.md'), at(2, 'b.md'));
    expect(parseStoredHistory(JSON.stringify(h))).toEqual(h);
  });

  it.each([
    ['nothing stored', null],
    ['not JSON', '{'],
    ['no entries list', '{"cursor":0}'],
    ['a cursor that is not an integer', '{"entries":[],"cursor":"0"}'],
    ['a fractional cursor', '{"entries":[],"cursor":0.5}'],
  ])('ignores %s', (_, text) => {
    expect(parseStoredHistory(text)).toEqual(EMPTY_HISTORY);
  });
});
