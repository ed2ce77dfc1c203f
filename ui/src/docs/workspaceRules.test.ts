import { describe, expect, it } from 'vitest';
import {
  formatModified,
  formatSize,
  isForProject,
  judgeRefresh,
  lineCount,
  touchesDocument,
  type DocumentSnapshot,
} from './workspaceRules';

describe('which changes concern the open document', () => {
  it.each([
    [['docs/guide.md'], 'docs/guide.md', true],
    [['docs'], 'docs/guide.md', true],
    [['docs/a.md', 'docs/sub'], 'docs/sub/deep/x.md', true],
    [['doc'], 'docs/guide.md', false],
    [['docs/guide.md.bak', 'docs/guide'], 'docs/guide.md', false],
    [[], 'docs/guide.md', false],
    [['docs/guide.md'], '', false],
  ])('%j touches %s: %s', (paths, doc, expected) => {
    expect(touchesDocument(paths, doc)).toBe(expected);
  });

  it.each([
    [{ projectId: 'p1', paths: [] }, true],
    [{ projectId: '', paths: [] }, true],
    [{ paths: [] }, true],
    [{ projectId: 'p2', paths: [] }, false],
  ])('event %j is for project p1: %s', (event, expected) => {
    expect(isForProject(event, 'p1')).toBe(expected);
  });
});

describe('judgeRefresh', () => {
  const open: DocumentSnapshot = {
    projectId: 'p1',
    path: 'a.md',
    content: 'disk',
    hasUnsavedChanges: false,
    isSaving: false,
  };
  const asked = { projectId: 'p1', path: 'a.md' };

  it.each([
    ['the reader moved to another document', { ...open, path: 'b.md' }, 'new', false, 'stale'],
    ['the project changed', { ...open, projectId: 'p2' }, 'new', true, 'stale'],
    ['the echo of our own save', open, 'disk', false, 'unchanged'],
    [
      'the same text while unsaved edits exist',
      { ...open, hasUnsavedChanges: true },
      'disk',
      false,
      'unchanged',
    ],
    ['new text over unsaved edits', { ...open, hasUnsavedChanges: true }, 'new', false, 'conflict'],
    ['new text while a save runs', { ...open, isSaving: true }, 'new', false, 'conflict'],
    ['new text and no edits', open, 'new', false, 'replace'],
    [
      'a forced refresh over unsaved edits',
      { ...open, hasUnsavedChanges: true },
      'new',
      true,
      'replace',
    ],
  ] as const)('%s', (_, snapshot, text, force, verdict) => {
    expect(judgeRefresh(snapshot, asked, text, force)).toBe(verdict);
  });
});

describe('header and editor texts', () => {
  it.each([
    [0, ''],
    [null, ''],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1024.0 KB'],
  ])('size %s reads %j', (size, text) => {
    expect(formatSize(size)).toBe(text);
  });

  it('writes the date as month, day and year', () => {
    expect(formatModified('2025-01-05T12:00:00.000Z')).toBe('Jan 5, 2025');
    expect(formatModified('not a time')).toBe('');
  });

  it.each([
    ['', 1],
    ['one line', 1],
    ['a\nb', 2],
    ['a\n', 2],
    ['a\r\nb\r\n', 3],
  ])('%j has %i lines', (text, lines) => {
    expect(lineCount(text)).toBe(lines);
  });
});
