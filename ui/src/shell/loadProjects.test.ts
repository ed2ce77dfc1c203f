import { afterEach, expect, it, vi } from 'vitest';
import { installFakeHost } from '../bridge/fakeHost';
import { loadProjects } from './loadProjects';

afterEach(() => {
  vi.unstubAllGlobals();
});

it.each([
  [{ error: 'Project registry is unreadable', status: 500 }, 'HTTP 500: '],
  ['invalid args', 'HTTP 500: '],
])('fails on %j with the status line %j', async (reason, message) => {
  installFakeHost(() => Promise.reject(reason));
  await expect(loadProjects()).rejects.toThrow(new Error(message));
});

it('lists the projects of the registry, none when the answer has none', async () => {
  const project = { id: 'p1', name: 'Docs', folderPath: '/srv/docs', enabled: true };
  installFakeHost(async () => ({ projects: [project] }));
  await expect(loadProjects()).resolves.toEqual([project]);
  installFakeHost(async () => ({}));
  await expect(loadProjects()).resolves.toEqual([]);
});
