// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { placeDocument } from './placement';

/** Top-level nodes of a rendering: one paragraph per word, marked like the parser marks. */
function rendering(words: string[], mark: string): Node[] {
  const body = new DOMParser().parseFromString('', 'text/html').body;
  body.innerHTML = words.map((w) => `<p data-md="${mark}">${w}</p>`).join('');
  return Array.from(body.childNodes);
}

describe('placeDocument', () => {
  it.each<[string, string[], string[], string[]]>([
    ['a change in the middle', ['a', 'b', 'c', 'd'], ['a', 'B', 'c', 'd'], ['B']],
    ['an insertion at the start', ['a', 'b'], ['x', 'a', 'b'], ['x']],
    ['a removal at the end', ['a', 'b', 'c'], ['a', 'b'], []],
    ['a repeated block added', ['a', 'a'], ['a', 'a', 'a'], ['a']],
    ['nothing in common', ['a', 'b'], ['c'], ['c']],
  ])('keeps the blocks around %s and places only the rest', (_, before, after, placedWords) => {
    const host = document.createElement('div');
    const first = placeDocument(host, [], rendering(before, 'one'));
    const kept = new Set(first.shown);
    // Each rendering has marks of its own; they do not make blocks differ.
    const next = rendering(after, 'two');
    const { shown, placed } = placeDocument(host, first.shown, next);
    expect(Array.from(host.children, (p) => p.textContent)).toEqual(after);
    expect(Array.from(host.childNodes)).toEqual(shown);
    expect(placed.map((n) => n.textContent)).toEqual(placedWords);
    // Every block shown is either one placed now or one shown before.
    for (const node of shown) expect(placed.includes(node) || kept.has(node)).toBe(true);
    expect(shown.filter((n) => kept.has(n))).toHaveLength(after.length - placedWords.length);
  });

  it('replaces everything when the host no longer shows what it showed', () => {
    const host = document.createElement('div');
    const { shown } = placeDocument(host, [], rendering(['a', 'b'], 'one'));
    host.append('stray');
    const next = rendering(['a', 'b'], 'two');
    expect(placeDocument(host, shown, next).placed).toEqual(next);
    expect(Array.from(host.childNodes)).toEqual(next);
  });
});
