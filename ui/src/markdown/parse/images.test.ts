import { describe, expect, it } from 'vitest';
import { imageLayout, mediaForScheme, resolveSrcset } from './images';

describe('imageLayout', () => {
  it.each([
    [true, [], 'block'],
    [true, ['src', 'alt', 'title'], 'block'],
    [false, [], 'inline'],
    [true, ['width'], 'inline'],
    [true, ['HEIGHT'], 'inline'],
    [true, ['align'], 'inline'],
  ] as const)('alone %s with %j is %s', (alone, names, layout) => {
    expect(imageLayout(alone, names)).toBe(layout);
  });
});

describe('resolveSrcset', () => {
  it.each([
    ['a.png', 'R(a.png)'],
    ['a.png 1x, b.png 2x', 'R(a.png) 1x, R(b.png) 2x'],
    ['  a.png   480w ,b.png 800w ', 'R(a.png) 480w, R(b.png) 800w'],
    ['a.png,', 'R(a.png)'],
  ])('%j', (value, expected) => {
    expect(resolveSrcset(value, (url) => `R(${url})`)).toBe(expected);
  });
});

describe('mediaForScheme', () => {
  it.each([
    ['(prefers-color-scheme: dark)', 'dark', '(color)'],
    ['(prefers-color-scheme: dark)', 'light', '(monochrome)'],
    ['( PREFERS-COLOR-SCHEME : Light )', 'light', '(color)'],
    [
      '(prefers-color-scheme: dark) and (min-width: 600px)',
      'light',
      '(monochrome) and (min-width: 600px)',
    ],
    ['(min-width: 600px)', 'dark', null],
    ['', 'dark', null],
  ] as const)('%j in %s', (media, scheme, expected) => {
    expect(mediaForScheme(media, scheme)).toBe(expected);
  });
});
