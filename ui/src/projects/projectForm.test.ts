import { describe, expect, it } from 'vitest';
import { excludedFoldersText, folderNameFromPath, normalizeExcludedFolders } from './projectForm';

describe('normalizeExcludedFolders', () => {
  it.each([
    [
      'one folder written three ways',
      '  docs\\archive\\  \n/docs/archive\ndocs/archive',
      ['docs/archive'],
    ],
    ['order of first occurrence', 'b\na\nb\n\n  \na', ['b', 'a']],
    [
      'every leading and trailing slash',
      '//third_party/docs//\n\\\\x\\y\\\\',
      ['third_party/docs', 'x/y'],
    ],
    ['inner separators kept', 'a//b', ['a//b']],
    ['Windows line breaks', 'a\r\nb\r\n', ['a', 'b']],
    ['slashes only', '/\n\\\n', []],
    ['nothing', '', []],
  ])('%s', (_case, text, folders) => {
    expect(normalizeExcludedFolders(text)).toEqual(folders);
  });

  it('reads back what a record holds', () => {
    const folders = ['docs/archive', 'third_party/docs'];
    expect(normalizeExcludedFolders(excludedFoldersText(folders))).toEqual(folders);
    expect(excludedFoldersText(undefined)).toBe('');
  });
});

describe('folderNameFromPath', () => {
  it.each([
    ['/Users/me/work/site/', 'site'],
    ['/Users/me/work/site', 'site'],
    ['C:\\Users\\me\\My Docs\\', 'My Docs'],
    ['/srv/mixed\\sep/name', 'name'],
    ['relative', 'relative'],
    ['/', ''],
    ['', ''],
  ])('%j gives %j', (path, name) => {
    expect(folderNameFromPath(path)).toBe(name);
  });
});
