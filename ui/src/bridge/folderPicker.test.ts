import { afterEach, expect, it, vi } from 'vitest';
import { installFakeHost } from './fakeHost';
import { chooseProjectFolder } from './folderPicker';

afterEach(() => {
  vi.unstubAllGlobals();
});

it.each([
  [undefined, ''],
  ['/home/me/work', '/home/me/work'],
])('opens the picker titled for projects, starting at %j', async (start, defaultPath) => {
  const host = installFakeHost(undefined, undefined, async () => '/home/me/work/site');
  await expect(chooseProjectFolder(start)).resolves.toBe('/home/me/work/site');
  expect(host.pickFolder).toHaveBeenCalledWith({ title: 'Choose a project folder', defaultPath });
});

it('answers null when the user cancels, and outside the desktop app', async () => {
  installFakeHost(undefined, undefined, async () => null);
  await expect(chooseProjectFolder()).resolves.toBeNull();
  vi.stubGlobal('window', {});
  await expect(chooseProjectFolder('/x')).resolves.toBeNull();
});

it("rejects with the host's message when the picker fails", async () => {
  installFakeHost(undefined, undefined, () =>
    Promise.reject({ error: 'No main window', status: 500 }),
  );
  await expect(chooseProjectFolder()).rejects.toThrow(new Error('No main window'));
});
