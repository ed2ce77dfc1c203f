import { expect, it } from 'vitest';
import { pageTitleForPath, topBarTitle } from './pageTitle';

it.each([
  ['/docs/guide%20one/intro.md', 'Docs / guide one/intro.md'],
  ['/docs/a%2Fb.md', 'Docs / a/b.md'],
  ['/docs/100%.md', 'Docs / 100%.md'],
  ['/docs/', 'Docs / '],
  ['/docs', 'Documentation'],
  ['/graph/docs', 'Graph / Document Graph'],
  ['/projects', 'Projects'],
  ['/graph/deps', 'Graph / Deps'],
  ['//features/', 'Features'],
  ['/', ''],
])('%j is titled %j', (path, title) => {
  expect(pageTitleForPath(path)).toBe(title);
});

it('puts the active project before the title', () => {
  expect(topBarTitle('/projects', 'Handbook')).toBe('Handbook / Projects');
  expect(topBarTitle('/docs', undefined)).toBe('Documentation');
});
