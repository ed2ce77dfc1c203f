import { describe, expect, it } from 'vitest';
import { mergeThree } from './merge';
import { mergedText, type Choice } from './merged';

const base = 'one\ntwo\nthree\nfour\nfive\n';

describe('mergeThree', () => {
  it.each([
    [
      'edits far apart',
      'ONE\ntwo\nthree\nfour\nfive\n',
      'one\ntwo\nthree\nfour\nFIVE\n',
      'ONE\ntwo\nthree\nfour\nFIVE\n',
    ],
    [
      'an insertion against a deletion elsewhere',
      'one\nnew\ntwo\nthree\nfour\nfive\n',
      'one\ntwo\nthree\nfive\n',
      'one\nnew\ntwo\nthree\nfive\n',
    ],
    ['only mine changed', 'one\n2\nthree\nfour\nfive\n', base, 'one\n2\nthree\nfour\nfive\n'],
    ['only theirs changed', base, 'one\ntwo\n3\nfour\nfive\n', 'one\ntwo\n3\nfour\nfive\n'],
    [
      'both made the same change',
      'one\n2\nthree\nfour\nfive\n',
      'one\n2\nthree\nfour\nfive\n',
      'one\n2\nthree\nfour\nfive\n',
    ],
    ['theirs emptied the file, mine left it', base, '', ''],
  ])('merges %s by itself', (_name, mine, theirs, merged) => {
    const merge = mergeThree(base, mine, theirs);
    expect(merge.conflicts).toBe(0);
    expect(mergedText(merge)).toBe(merged);
  });

  it('brings a conflict where both sides changed the same line, with every side of it', () => {
    const merge = mergeThree(
      base,
      'one\nmine\nthree\nfour\nFIVE\n',
      'one\ntheirs\nthree\nfour\nfive\n',
    );
    expect(merge.conflicts).toBe(1);
    expect(merge.hunks).toEqual([
      { kind: 'ok', lines: ['one'] },
      { kind: 'conflict', base: ['two'], mine: ['mine'], theirs: ['theirs'] },
      { kind: 'ok', lines: ['three', 'four', 'FIVE'] },
    ]);
    const settled = (choice: Choice) => mergedText(merge, [choice]);
    expect(settled('mine')).toBe('one\nmine\nthree\nfour\nFIVE\n');
    expect(settled('theirs')).toBe('one\ntheirs\nthree\nfour\nFIVE\n');
    expect(settled('both')).toBe('one\nmine\ntheirs\nthree\nfour\nFIVE\n');
  });

  it('brings a conflict when a file mine edited was emptied on disk', () => {
    const merge = mergeThree(base, 'one\ntwo\nTHREE\nfour\nfive\n', '');
    expect(merge.conflicts).toBe(1);
    expect(mergedText(merge, ['theirs'])).toBe('');
  });

  it('merges text into a file that was empty when the edits began', () => {
    const merge = mergeThree('', 'mine\n', 'theirs\n');
    expect(merge.conflicts).toBe(1);
    expect(mergedText(merge, ['both'])).toBe('mine\ntheirs\n');
  });

  it.each([
    [
      'disk in CRLF, edits in LF',
      'one\r\ntwo\r\nthree\r\n',
      'ONE\ntwo\nthree\n',
      'one\r\ntwo\r\nTHREE\r\n',
      'ONE\r\ntwo\r\nTHREE\r\n',
    ],
    [
      'disk rewritten with LF only',
      'one\r\ntwo\r\nthree\r\n',
      'ONE\r\ntwo\r\nthree\r\n',
      'one\ntwo\nthree\n',
      'ONE\ntwo\nthree\n',
    ],
    ['no final line break on either side', 'a\nb\nc', 'A\nb\nc', 'a\nb\nC', 'A\nb\nC'],
    ['theirs added the final line break', 'a\nb\nc', 'A\nb\nc', 'a\nb\nc\n', 'A\nb\nc\n'],
  ])('keeps the document’s own line endings: %s', (_name, b, mine, theirs, merged) => {
    const merge = mergeThree(b, mine, theirs);
    expect(merge.conflicts).toBe(0);
    expect(mergedText(merge)).toBe(merged);
  });
});
