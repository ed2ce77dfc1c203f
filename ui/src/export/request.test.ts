import { describe, expect, it } from 'vitest';
import {
  buildExportRequest,
  exportFileName,
  exportTitle,
  NO_DOCUMENT,
  NOT_RENDERED,
  type ExportSource,
} from './request';
import { mergeExportTheme } from './theme';

describe('exportFileName', () => {
  it.each([
    ['docs/My Guide.md', 'docs-my-guide.html'],
    ['README.MD', 'readme.html'],
    ['notes.Md', 'notes.html'],
    ['', 'document.html'],
    ['---.md', 'document.html'],
    ['  a  b  .md', 'a-b.html'],
    ['docs/über Straße.md', 'docs-über-straße.html'],
    ['archive.md.bak', 'archive-md-bak.html'],
    ['v1.2/release_notes.md', 'v1-2-release-notes.html'],
  ])('%j → %s', (path, name) => {
    expect(exportFileName(path)).toBe(name);
  });
});

describe('exportTitle', () => {
  it.each([
    ['docs/guide.md', 'Guide.MD', 'Guide'],
    ['docs/guide.md', null, 'docs/guide'],
    ['docs/guide.markdown', undefined, 'docs/guide.markdown'],
  ])('%s named %j → %s', (path, name, title) => {
    expect(exportTitle(path, name)).toBe(title);
  });
});

describe('buildExportRequest', () => {
  const source: ExportSource = {
    projectId: 'p1',
    projectRoot: '/work/repo',
    path: 'docs/Guide.md',
    name: 'Guide.md',
    content: '# Guide\n',
    sourceUrl: 'scrivlet://localhost/docs/docs/Guide.md',
    theme: mergeExportTheme(null),
    now: new Date('2025-01-05T15:04:05.000Z'),
  };

  it('takes every field from the open document at the moment of the press', () => {
    expect(buildExportRequest(source)).toEqual({
      activeProjectId: 'p1',
      content: '# Guide\n',
      exportTheme: source.theme,
      exportedAt: '2025-01-05T15:04:05.000Z',
      filename: 'docs-guide.html',
      filePath: 'docs/Guide.md',
      projectRoot: '/work/repo',
      sourceUrl: 'scrivlet://localhost/docs/docs/Guide.md',
      title: 'Guide',
    });
  });

  it.each([
    [{ path: '' }, NO_DOCUMENT],
    [{ content: '' }, NOT_RENDERED],
    [{ content: ' \n\t\n' }, NOT_RENDERED],
  ])('refuses %j', (change, message) => {
    expect(() => buildExportRequest({ ...source, ...change })).toThrow(message);
  });
});
