import { expect, it } from 'vitest';
import { colorSchemeOf, normalizeTheme, THEMES } from './theme';

it.each([
  ['dark', 'dark'],
  ['light', 'light'],
  ['vintage', 'vintage'],
  ['mediterranean', 'mediterranean'],
  ['Mediterranean', 'dark'],
  ['aegean', 'dark'],
  ['', 'dark'],
  [null, 'dark'],
])('the stored value %j selects %j', (stored, theme) => {
  expect(normalizeTheme(stored)).toBe(theme);
});

it('gives only the night theme a dark colour scheme', () => {
  expect(THEMES.map((t) => [t.shortLabel, colorSchemeOf(t.value)])).toEqual([
    ['Night', 'dark'],
    ['Paper', 'light'],
    ['Vintage', 'light'],
    ['Aegean', 'light'],
  ]);
});
