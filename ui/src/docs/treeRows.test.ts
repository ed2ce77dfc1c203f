import { describe, expect, it } from 'vitest';
import { buildFileTree } from './fileTree';
import { ancestorFolders, flattenTree, keyTarget, openAncestors } from './treeRows';

const tree = buildFileTree(
  ['README.md', 'docs/guide.md', 'docs/setup/install.md', 'docs/setup/linux.md', 'api/ref.md'].map(
    (path) => ({ path }),
  ),
);
const shown = (closed: string[]) =>
  flattenTree(tree, new Set(closed)).map(
    (r) => `${'  '.repeat(r.depth)}${r.kind === 'folder' ? (r.open ? '-' : '+') : ''}${r.name}`,
  );

describe('flattenTree', () => {
  it.each([
    [
      'everything open',
      [],
      [
        '-api',
        '  ref.md',
        '-docs',
        '  -setup',
        '    install.md',
        '    linux.md',
        '  guide.md',
        'README.md',
      ],
    ],
    ['a closed folder hides all below it', ['docs'], ['-api', '  ref.md', '+docs', 'README.md']],
    [
      'a closed inner folder keeps its siblings',
      ['docs/setup'],
      ['-api', '  ref.md', '-docs', '  +setup', '  guide.md', 'README.md'],
    ],
    [
      'a closed folder under a closed one stays closed',
      ['docs', 'docs/setup'],
      ['-api', '  ref.md', '+docs', 'README.md'],
    ],
    [
      'a closed path that is no folder changes nothing',
      ['README.md', 'nope'],
      [
        '-api',
        '  ref.md',
        '-docs',
        '  -setup',
        '    install.md',
        '    linux.md',
        '  guide.md',
        'README.md',
      ],
    ],
  ])('%s', (_, closed, rows) => {
    expect(shown(closed)).toEqual(rows);
  });

  it('gives an empty list for no documents', () => {
    expect(flattenTree([], new Set())).toEqual([]);
  });

  it('keeps 10,000 documents flat without recursion limits on depth', () => {
    const deep = Array.from({ length: 200 }, (_, i) => `d${i}`).join('/');
    const many = buildFileTree([
      ...Array.from({ length: 10000 }, (_, i) => ({ path: `f${i % 50}/doc-${i}.md` })),
      { path: `${deep}/leaf.md` },
    ]);
    const rows = flattenTree(many, new Set());
    expect(rows.length).toBe(50 + 10000 + 200 + 1);
    expect(rows.find((r) => r.name === 'leaf.md')).toMatchObject({
      depth: 200,
      path: `${deep}/leaf.md`,
    });
  });
});

describe('revealing a document', () => {
  it.each([
    ['docs/setup/install.md', ['docs', 'docs/setup']],
    ['README.md', []],
    ['a/b.md', ['a']],
  ])('the folders of %s', (path, folders) => {
    expect(ancestorFolders(path)).toEqual(folders);
  });

  it('opens only the closed folders that hold the document', () => {
    const closed = new Set(['docs', 'docs/setup', 'api']);
    expect([...openAncestors(closed, 'docs/setup/install.md')]).toEqual(['api']);
    expect(closed.size).toBe(3); // not changed in place
  });

  it('answers the same set when nothing needs opening, so no render follows', () => {
    const closed = new Set(['api']);
    expect(openAncestors(closed, 'docs/guide.md')).toBe(closed);
  });
});

describe('keyTarget', () => {
  const rows = flattenTree(tree, new Set());
  // -api 0, ref.md 1, -docs 2, -setup 3, install.md 4, linux.md 5, guide.md 6, README.md 7
  it.each([
    ['ArrowDown', 0, 1],
    ['ArrowDown', 7, 7],
    ['ArrowUp', 0, 0],
    ['ArrowUp', 4, 3],
    ['Home', 5, 0],
    ['End', 1, 7],
    ['ArrowLeft', 5, 3],
    ['ArrowLeft', 6, 2],
    ['ArrowLeft', 3, 2],
    ['ArrowLeft', 2, null],
    ['Enter', 2, null],
  ])('%s from row %i goes to %s', (key, from, to) => {
    expect(keyTarget(rows, from, key)).toBe(to);
  });

  it('stays put in an empty tree', () => {
    expect(keyTarget([], 0, 'ArrowDown')).toBeNull();
  });
});
