import { describe, expect, it } from 'vitest';
import {
  collectCodeRefs,
  isCodeFilePath,
  parseAnchorRanges,
  parseCodeRef,
  parseLineRanges,
} from './codeRefs';

describe('isCodeFilePath', () => {
  it.each([
    ['src/app.ts', true],
    ['Main.JAVA', true],
    ['a/b/c.rs', true],
    ['x.c_', true],
    ['README.md', false],
    ['logo.PNG', false],
    ['archive.tar.gz', false],
    ['diagram.drawio', false],
    ['Makefile', false],
    ['dir.d/', false],
  ])('%j → %j', (path, expected) => {
    expect(isCodeFilePath(path)).toBe(expected);
  });
});

describe('parseLineRanges', () => {
  it.each([
    ['10-20', [[10, 20]]],
    ['L20-L10', [[10, 20]]],
    [
      '3, L8-L9',
      [
        [3, 3],
        [8, 9],
      ],
    ],
    ['0-5', []],
    [
      '1,,2',
      [
        [1, 1],
        [2, 2],
      ],
    ],
    ['x', []],
  ])('%j', (text, expected) => {
    expect(parseLineRanges(text).map((r) => [r.first, r.last])).toEqual(expected);
  });
});

describe('parseAnchorRanges', () => {
  it.each([
    ['#L10-L20', [[10, 20]]],
    [
      '#L3,L8-L9',
      [
        [3, 3],
        [8, 9],
      ],
    ],
    ['#12', [[12, 12]]],
    ['#setup', []],
    ['#L10-L20-extra', []],
    ['', []],
  ])('%j', (fragment, expected) => {
    expect(parseAnchorRanges(fragment).map((r) => [r.first, r.last])).toEqual(expected);
  });
});

describe('parseCodeRef', () => {
  it.each([
    ['src/app.ts:10-20', { path: 'src/app.ts', ranges: [{ first: 10, last: 20 }] }],
    [
      '  lib/x.py#L3,L8-L9 ',
      {
        path: 'lib/x.py',
        ranges: [
          { first: 3, last: 3 },
          { first: 8, last: 9 },
        ],
      },
    ],
    ['main.go', { path: 'main.go', ranges: [] }],
    ['README.md', null],
    ['logo.png', null],
    ['archive.tar.gz', null],
    ['v1.2', null],
    ['npm install', null],
    ['a.ts:x', null],
    ['f(x).ts', null],
    ['a.averyverylongext', null],
  ])('%j', (text, expected) => {
    expect(parseCodeRef(text)).toEqual(expected);
  });
});

describe('collectCodeRefs', () => {
  it.each([
    ['two spans on a line', 'See `src/a.ts:1-2` and `lib/x.py#L3`.', ['src/a.ts', 'lib/x.py']],
    ['the same reference twice is sent once', '`a.ts` then `a.ts:4`', ['a.ts']],
    ['non-code files and versions are not references', '`README.md` `logo.png` `v1.2`', []],
    ['a double-backtick span', 'use ``src/b.go`` here', ['src/b.go']],
    ['an unclosed span', 'text `src/c.rs and more', []],
    ['inside a backtick fence', '```\n`in.ts`\n```\n`out.ts`', ['out.ts']],
    [
      'a tilde fence holding a backtick fence line stays open',
      '~~~\n```\n`in.ts`\n~~~\n`out.ts`',
      ['out.ts'],
    ],
    ['an indented fence', '  ```js\n`in.ts`\n  ```\n`after.ts`', ['after.ts']],
    ['first-seen order', '`b.ts` `a.ts` `b.ts`', ['b.ts', 'a.ts']],
  ])('%s', (_, content, expected) => {
    expect(collectCodeRefs(content)).toEqual(expected);
  });
});
