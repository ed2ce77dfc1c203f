import { describe, expect, it } from 'vitest';
import { buildFileTree, pickDefaultDocument, type TreeNode } from './fileTree';

const entry = (path: string) => {
  const cut = path.lastIndexOf('/');
  return { path, name: path.slice(cut + 1), dir: cut < 0 ? '.' : path.slice(0, cut) };
};

/** The tree as indented lines, folders marked with a slash. */
function outline(nodes: TreeNode[], depth = 0): string[] {
  return nodes.flatMap((n) =>
    n.kind === 'folder'
      ? [`${'  '.repeat(depth)}${n.name}/ (${n.path})`, ...outline(n.children, depth + 1)]
      : [`${'  '.repeat(depth)}${n.name}`],
  );
}

describe('buildFileTree', () => {
  it('nests files under one folder node per distinct name, folders before files at every level', () => {
    const tree = buildFileTree(
      [
        'zeta.md',
        'docs/guide/b.md',
        'Alpha.md',
        'docs/a.md',
        'docs/guide/a.md',
        'zz/x.md',
        'docs/api/z.md',
        'aa.md',
      ].map(entry),
    );
    expect(outline(tree)).toEqual([
      'docs/ (docs)',
      '  api/ (docs/api)',
      '    z.md',
      '  guide/ (docs/guide)',
      '    a.md',
      '    b.md',
      '  a.md',
      'zz/ (zz)',
      '  x.md',
      'aa.md',
      'Alpha.md',
      'zeta.md',
    ]);
  });

  it('gives file nodes their full path and an empty listing no nodes', () => {
    expect(buildFileTree([])).toEqual([]);
    const [folder] = buildFileTree([entry('a/b/c.md')]);
    expect(folder).toMatchObject({ kind: 'folder', path: 'a' });
    expect(folder.kind === 'folder' && folder.children[0]).toMatchObject({
      kind: 'folder',
      path: 'a/b',
      children: [{ kind: 'file', name: 'c.md', path: 'a/b/c.md' }],
    });
  });
});

describe('pickDefaultDocument', () => {
  it.each([
    ['readme.md is found before CLAUDE.md, ignoring case', ['CLAUDE.md', 'readme.md'], 'readme.md'],
    ['index.md comes first', ['README.md', 'docs/x.md', 'Index.MD'], 'Index.MD'],
    ['AGENT.md before AGENTS.md', ['AGENTS.md', 'AGENT.md', 'CLAUDE.md'], 'AGENT.md'],
    ['a named file in a folder does not count', ['docs/README.md', 'notes.md', 'b.md'], 'b.md'],
    ['without root documents the first path of all', ['guide/z.md', 'docs/a.md'], 'docs/a.md'],
    ['no entries', [], ''],
  ])('%s', (_, paths, expected) => {
    expect(pickDefaultDocument(paths.map(entry))).toBe(expected);
  });
});
