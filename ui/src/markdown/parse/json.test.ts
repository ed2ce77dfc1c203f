import { describe, expect, it } from 'vitest';
import { formatJsonText, isJsonBlock, tokenizeJson } from './json';

describe('JSON blocks', () => {
  it.each([
    ['json', 'anything', true],
    ['js', '  [1, 2]', true],
    [null, '{"a": 1}', true],
    ['bash', 'echo {}', false],
    [null, 'plain', false],
  ])('language %j with %j is JSON: %j', (language, text, expected) => {
    expect(isJsonBlock(language, text)).toBe(expected);
  });

  it('re-indents JSON that parses and keeps any other text as written', () => {
    expect(formatJsonText(' {"a":1} \n')).toBe('{\n  "a": 1\n}');
    expect(formatJsonText('{"a": 1,}\n')).toBe('{"a": 1,}\n');
  });

  it('colours keys, strings, numbers and keywords', () => {
    const text = '{"k\\"ey" : "v", "n": -1.5e+3, "t": [true, false, null], "w": nullish}';
    expect(tokenizeJson(text).filter((t) => t.kind !== 'plain')).toEqual([
      { kind: 'key', text: '"k\\"ey"' },
      { kind: 'string', text: '"v"' },
      { kind: 'key', text: '"n"' },
      { kind: 'number', text: '-1.5e+3' },
      { kind: 'key', text: '"t"' },
      { kind: 'keyword', text: 'true' },
      { kind: 'keyword', text: 'false' },
      { kind: 'keyword', text: 'null' },
      { kind: 'key', text: '"w"' },
    ]);
    expect(
      tokenizeJson(text)
        .map((t) => t.text)
        .join(''),
    ).toBe(text);
  });
});
