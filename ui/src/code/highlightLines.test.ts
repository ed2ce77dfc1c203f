import hljs from 'highlight.js/lib/common';
import { describe, expect, it } from 'vitest';
import {
  balanceLines,
  DETECT_LIMIT,
  HIGHLIGHT_LIMIT,
  highlightCodeLines,
  languageKey,
  plainLines,
} from './highlightLines';

describe('languageKey', () => {
  it.each([
    ['App.TSX', 'typescript'],
    ['x.mjs', 'javascript'],
    ['page.vue', 'xml'],
    ['build.gradle', 'kotlin'],
    ['.env', 'ini'],
    ['Dockerfile', 'dockerfile'],
    ['main.rs', 'rs'],
    ['archive.tar.py', 'py'],
  ])('%s → %s', (name, key) => {
    expect(languageKey(name)).toBe(key);
  });
});

describe('balanceLines', () => {
  it.each([
    ['no markup', 'a\nb', ['a', 'b']],
    [
      'a span across two lines is closed and reopened',
      '<span class="c">/* a\nb */</span>x',
      ['<span class="c">/* a</span>', '<span class="c">b */</span>x'],
    ],
    [
      'nested spans across three lines',
      '<span class="a">1<span class="b">2\n3\n4</span>5</span>',
      [
        '<span class="a">1<span class="b">2</span></span>',
        '<span class="a"><span class="b">3</span></span>',
        '<span class="a"><span class="b">4</span>5</span>',
      ],
    ],
    ['a trailing line feed gives an empty last line', 'a\n', ['a', '']],
  ])('%s', (_, html, expected) => {
    expect(balanceLines(html)).toEqual(expected);
  });
});

describe('highlightCodeLines', () => {
  it('highlights a known language, one balanced line per source line', () => {
    const lines = highlightCodeLines('const a = `x\ny`;\nlet b = 1;', 'a.ts', hljs);
    expect(lines).toHaveLength(3);
    expect(lines[0]).toContain('<span class="hljs-keyword">const</span>');
    for (const line of lines) {
      expect(line.match(/<span/g)?.length ?? 0).toBe(line.match(/<\/span>/g)?.length ?? 0);
    }
  });

  it.each([
    ['without the highlighter', 'a < b && c', 'x.ts', null, ['a &lt; b &amp;&amp; c']],
    [
      'over the size limit',
      'x'.repeat(HIGHLIGHT_LIMIT + 1),
      'x.ts',
      hljs,
      ['x'.repeat(HIGHLIGHT_LIMIT + 1)],
    ],
  ])('falls back to escaped text %s', (_, content, name, h, expected) => {
    expect(highlightCodeLines(content, name, h)).toEqual(expected);
  });

  it('guesses the language of a small file with an unknown extension, not of a large one', () => {
    const small = 'function f() { return 1; }\n';
    expect(highlightCodeLines(small, 'notes.zzz', hljs).join('\n')).toContain('hljs-');
    const large = small.repeat(Math.ceil((DETECT_LIMIT + 1) / small.length));
    expect(highlightCodeLines(large, 'notes.zzz', hljs)).toEqual(plainLines(large));
  });

  it('falls back when the highlighter throws', () => {
    const broken = {
      getLanguage: () => ({}),
      highlight: () => {
        throw new Error('grammar');
      },
      highlightAuto: () => ({ value: '' }),
    };
    expect(highlightCodeLines('<a>', 'x.ts', broken)).toEqual(['&lt;a&gt;']);
  });
});
