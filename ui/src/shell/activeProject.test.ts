import { expect, it } from 'vitest';
import { pickActiveProjectId, splitLaunchProject } from './activeProject';

const a = { id: 'a', enabled: true };
const b = { id: 'b', enabled: true };
const off = { id: 'off', enabled: false };

it.each([
  ['the first candidate naming an enabled project', [off, a, b], ['b', 'a'], 'b'],
  ['past empty and unknown candidates', [a, b], ['', null, undefined, 'gone', 'b'], 'b'],
  ['the first enabled project for a disabled candidate', [off, b, a], ['off'], 'b'],
  ['the first enabled project without candidates', [off, a], [], 'a'],
  ['none when every project is disabled', [off], ['off'], ''],
  ['none without projects', [], ['a'], ''],
])('picks %s', (_case, projects, candidates, id) => {
  expect(pickActiveProjectId(projects, candidates)).toBe(id);
});

it.each([
  ['', null, ''],
  ['?project=p1', 'p1', ''],
  ['?project=a%26b&tab=x', 'a&b', '?tab=x'],
  ['?tab=x&project=p1', 'p1', '?tab=x'],
  ['?project=', null, ''],
  ['?tab=x', null, '?tab=x'],
])('takes the launch project out of %j', (query, id, rest) => {
  expect(splitLaunchProject(query)).toEqual({ id, search: rest });
});
