import { describe, expect, it } from 'vitest';
import { diffBlocks, markdownBlocks, type BlockChange } from './blocks';

/** The changes as short lines: "= text", "- text", "+ text", "~ kind: word diff". */
function show(changes: BlockChange[]): string[] {
  return changes.map((c) => {
    if (c.kind !== 'changed')
      return `${{ same: '=', removed: '-', inserted: '+' }[c.kind]} ${c.text}`;
    const words = c.words
      .map((w) =>
        w.kind === 'same' ? w.text : w.kind === 'removed' ? `[-${w.text}]` : `[+${w.text}]`,
      )
      .join('');
    return `~ ${c.block}: ${words}`;
  });
}

describe('markdownBlocks', () => {
  it('cuts a document into its top-level blocks by their source lines', () => {
    const doc = [
      '# Title',
      '',
      'A paragraph',
      'on two lines.',
      '',
      '- one',
      '',
      '- two',
      '',
      '```js',
      'code',
      '',
      '```',
      '[ref]: https://example.com',
      '',
      '> quoted',
    ].join('\r\n');
    expect(markdownBlocks(doc).map((b) => [b.kind, b.start, b.end])).toEqual([
      ['heading', 0, 1],
      ['paragraph', 2, 4],
      ['list', 5, 8],
      ['code', 9, 13],
      ['other', 13, 14],
      ['quote', 15, 16],
    ]);
  });

  it('finds no block in an empty or blank document', () => {
    expect(markdownBlocks('')).toEqual([]);
    expect(markdownBlocks('\n\n  \n')).toEqual([]);
  });
});

describe('diffBlocks', () => {
  it.each([
    ['no change', 'A\n\nB\n', 'A\n\nB\n', ['= A\n\nB']],
    ['an inserted block', 'A\n\nC\n', 'A\n\nB\n\nC\n', ['= A', '+ B', '= C']],
    ['a deleted block', 'A\n\nB\n\nC\n', 'A\n\nC\n', ['= A', '- B', '= C']],
    [
      'a block moved',
      '# One\n\n# Two\n\n# Three\n',
      '# Two\n\n# Three\n\n# One\n',
      ['- # One', '= # Two\n\n# Three', '+ # One'],
    ],
    [
      'an edited paragraph',
      'Keep.\n\nThe quick brown fox.\n',
      'Keep.\n\nThe slow brown fox.\n',
      ['= Keep.', '~ paragraph: The [-quick][+slow] brown fox.'],
    ],
    [
      'a paragraph replaced by another',
      'Alpha beta gamma.\n',
      'Something else entirely.\n',
      ['- Alpha beta gamma.', '+ Something else entirely.'],
    ],
    [
      'a code block edited',
      '```\nx = 1\n```\n',
      '```\nx = 2\n```\n',
      ['- ```\nx = 1\n```', '+ ```\nx = 2\n```'],
    ],
    ['only the line endings changed', 'A\r\n\r\nB\r\n', 'A\n\nB\n', ['= A\n\nB']],
    ['a document that became empty', '# T\n\nText\n', '', ['- # T\n\nText']],
    ['an empty document that got text', '', '# T\n', ['+ # T']],
  ])('%s', (_name, before, after, expected) => {
    expect(show(diffBlocks(before, after))).toEqual(expected);
  });

  it('keeps a run of removed blocks as their source, blank lines between them included', () => {
    const before = 'A\n\n\nB\n\nC\n';
    expect(show(diffBlocks(before, 'C\n'))).toEqual(['- A\n\n\nB', '= C']);
  });
});
