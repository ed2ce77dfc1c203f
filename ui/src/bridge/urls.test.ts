import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from './fakeHost';
import { matchDesktopRoute } from './routes';
import { apiUrl, encodePathSegments, isDesktopApp, markdownFileApiUrl } from './urls';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('isDesktopApp', () => {
  it('looks for the host object on every call', () => {
    expect(isDesktopApp()).toBe(false); // no window at all
    vi.stubGlobal('window', {});
    expect(isDesktopApp()).toBe(false);
    installFakeHost();
    expect(isDesktopApp()).toBe(true);
    vi.stubGlobal('window', { __scrivlet: undefined });
    expect(isDesktopApp()).toBe(false);
  });
});

describe('apiUrl', () => {
  it.each([
    ['/api/projects', '', undefined, '/api/projects'],
    ['/api/doc-graph', 'abc', undefined, '/api/doc-graph?projectId=abc'],
    ['/api/doc-graph', null, undefined, '/api/doc-graph'],
    [
      '/api/markdown-files',
      'p 1&2',
      { includeContent: 1 },
      '/api/markdown-files?projectId=p+1%262&includeContent=1',
    ],
    [
      '/api/markdown-files',
      'p',
      { a: '', b: null, c: undefined, d: false },
      '/api/markdown-files?projectId=p&d=false',
    ],
    [
      '/api/markdown-files/docs/My%20File.md',
      'abc',
      {},
      '/api/markdown-files/docs/My%20File.md?projectId=abc',
    ],
  ])('apiUrl(%j, %j, %j) = %j', (path, projectId, query, expected) => {
    expect(apiUrl(path, projectId, query)).toBe(expected);
  });
});

describe('encodePathSegments', () => {
  it.each([
    ['docs/My File.md', 'docs/My%20File.md'],
    ['/docs//guide/', 'docs/guide'],
    ['a#b?c%d.md', 'a%23b%3Fc%25d.md'],
    ['naïve/ü.md', 'na%C3%AFve/%C3%BC.md'],
    ['', ''],
  ])('%j → %j', (path, expected) => {
    expect(encodePathSegments(path)).toBe(expected);
  });

  it.each(['docs/a#b?.md', 'naïve/ü x.md', '100%/a+b&c=d.md'])(
    'file URLs of %j decode back to the same path and project',
    (path) => {
      expect(matchDesktopRoute(markdownFileApiUrl(path, 'p 1&2'))?.args).toEqual({
        projectId: 'p 1&2',
        path,
      });
    },
  );
});
