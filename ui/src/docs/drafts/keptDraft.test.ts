import { describe, expect, it } from 'vitest';
import {
  diskChangedSince,
  draftAction,
  formatDraftTime,
  keptDraftFate,
  restoreDraft,
} from './keptDraft';

describe('draftAction', () => {
  it.each([
    ['typing', { loading: false, editing: true, draft: 'ab', content: 'a' }, 'keep'],
    ['edits taken back', { loading: false, editing: true, draft: 'a', content: 'a' }, 'forget'],
    ['reading after Cancel', { loading: false, editing: false, draft: 'ab', content: 'a' }, 'none'],
    ['reading', { loading: false, editing: false, draft: 'a', content: 'a' }, 'none'],
    ['another document loading', { loading: true, editing: true, draft: '', content: '' }, 'none'],
  ] as const)('%s: %s', (_, state, expected) => {
    expect(draftAction(state)).toBe(expected);
  });
});

describe('keptDraftFate', () => {
  it.each([
    ['no draft', null, 'none'],
    ['a draft of the text on disk', { content: '# Title\n' }, 'drop'],
    ['a draft with edits', { content: '# Title\nmore\n' }, 'offer'],
    ['a draft that only adds a line feed', { content: '# Title\n\n' }, 'offer'],
    ['an emptied document', { content: '' }, 'offer'],
  ] as const)('%s', (_, kept, expected) => {
    expect(keptDraftFate(kept, '# Title\n')).toBe(expected);
  });
});

describe('diskChangedSince', () => {
  const T1 = '2025-01-05T10:00:00.000Z';
  const T2 = '2025-01-05T11:00:00.000Z';
  it.each([
    [
      'same hash, other time (touched)',
      { baseHash: 'h1', baseLastModified: T1 },
      { hash: 'h1', lastModified: T2 },
      false,
    ],
    [
      'other hash, same time',
      { baseHash: 'h1', baseLastModified: T1 },
      { hash: 'h2', lastModified: T1 },
      true,
    ],
    [
      'no base hash, same time',
      { baseHash: null, baseLastModified: T1 },
      { hash: 'h1', lastModified: T1 },
      false,
    ],
    [
      'no base hash, other time',
      { baseHash: null, baseLastModified: T1 },
      { hash: 'h1', lastModified: T2 },
      true,
    ],
    [
      'no hash of the disk text',
      { baseHash: 'h1', baseLastModified: T1 },
      { hash: null, lastModified: T1 },
      false,
    ],
    [
      'nothing known of the base',
      { baseHash: null, baseLastModified: null },
      { hash: 'h1', lastModified: T1 },
      true,
    ],
  ])('%s', (_, kept, disk, expected) => {
    expect(diskChangedSince(kept, disk)).toBe(expected);
  });
});

describe('restoreDraft', () => {
  const disk = { text: 'on disk', hash: 'h2', lastModified: '2025-01-05T11:00:00.000Z' };

  it('restores onto the version it started from, whose text becomes the base', () => {
    expect(restoreDraft({ baseHash: 'h2', baseLastModified: 'older time' }, disk)).toEqual({
      changedOnDisk: false,
      base: { lastModified: disk.lastModified, content: 'on disk' },
    });
  });

  it('meets a changed version in conflict, and keeps its old time as the base', () => {
    const kept = { baseHash: 'h1', baseLastModified: '2025-01-05T10:00:00.000Z' };
    const restored = restoreDraft(kept, disk);
    expect(restored).toEqual({
      changedOnDisk: true,
      base: { lastModified: kept.baseLastModified, content: null },
    });
    // Written with that base, the draft meets the conflict again when restored once more.
    const rewritten = { baseHash: null, baseLastModified: restored.base.lastModified ?? null };
    expect(restoreDraft(rewritten, disk).changedOnDisk).toBe(true);
  });
});

describe('formatDraftTime', () => {
  it.each([
    ['2025-01-05T15:04:00.000Z', 'UTC', 'Jan 5, 2025, 3:04 PM'],
    ['2025-01-05T15:04:00.000Z', 'Asia/Tokyo', 'Jan 6, 2025, 12:04 AM'],
    ['not a time', 'UTC', ''],
  ])('%s in %s', (savedAt, zone, expected) => {
    expect(formatDraftTime(savedAt, zone)).toBe(expected);
  });
});
