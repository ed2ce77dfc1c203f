import { describe, expect, it } from 'vitest';
import { createMarkdownParser } from './markdownIt';

describe('createMarkdownParser: autolinks', () => {
  const link = (url: string, text = url) => `<a href="${url}">${text}</a>`;
  // Texts that share their start, so that an answer remembered for one of
  // them would be wrong for another.
  const cases: [string, string][] = [
    ['www.example.com/a b', `${link('http://www.example.com/a', 'www.example.com/a')} b`],
    ['www.example.com/a.', `${link('http://www.example.com/a', 'www.example.com/a')}.`],
    ['www.example.com/a.b c', `${link('http://www.example.com/a.b', 'www.example.com/a.b')} c`],
    [
      'www.example.com/a, www.example.com/a,b',
      `${link('http://www.example.com/a', 'www.example.com/a')}, ${link('http://www.example.com/a,b', 'www.example.com/a,b')}`,
    ],
    ['www.example.com/a\u00a0b', `${link('http://www.example.com/a', 'www.example.com/a')}\u00a0b`],
    ['www.example.com b', `${link('http://www.example.com', 'www.example.com')} b`],
    // linkify-it reads a blank and a lone low surrogate after it as one character.
    [
      'www.example.com \udc00',
      link('http://www.example.com%20%EF%BF%BD', 'www.example.com \udc00'),
    ],
    [
      '**www.example.com/a**b',
      `<strong>${link('http://www.example.com/a', 'www.example.com/a')}</strong>b`,
    ],
    ['www.example.com-', 'www.example.com-'],
    ['xwww.example.com', 'xwww.example.com'],
    [
      'https://x.org/a_(b) and https://x.org/a_(b)c',
      `${link('https://x.org/a_(b)')} and ${link('https://x.org/a_(b)c')}`,
    ],
    ['https://x.org:8080/p?q=1#f.', `${link('https://x.org:8080/p?q=1#f')}.`],
  ];

  it('links the same addresses however often and in whatever order it sees them', () => {
    const md = createMarkdownParser();
    for (const order of [cases, [...cases].reverse(), cases]) {
      for (const [source, html] of order) {
        expect(md.render(source), source).toBe(`<p>${html}</p>\n`);
      }
    }
  });
});
