import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../bridge/fakeHost';
import { createProject, deleteProject, setProjectEnabled, updateProject } from './projectRequests';

afterEach(() => {
  vi.unstubAllGlobals();
});

const input = { name: 'Site', folderPath: '/srv/site', excludedMarkdownFolders: ['docs/archive'] };

describe('project requests', () => {
  it('send each change to its host command', async () => {
    const host = installFakeHost(async (command) =>
      command === 'create_project' ? { project: { id: 'p/1', name: 'Site' } } : null,
    );
    await expect(createProject(input)).resolves.toEqual({ project: { id: 'p/1', name: 'Site' } });
    await updateProject('p/1', input);
    await setProjectEnabled('p/1', false);
    await deleteProject('p/1');
    expect(host.invoke.mock.calls).toEqual([
      ['create_project', { input }],
      ['update_project', { id: 'p/1', input }],
      ['update_project', { id: 'p/1', input: { enabled: false } }],
      ['delete_project', { id: 'p/1' }],
    ]);
  });

  it.each([
    [
      { error: 'folderPath is already registered', status: 409 },
      'folderPath is already registered',
    ],
    [{ error: '', status: 404 }, 'HTTP 404'],
    [
      'invalid args `input` for command `create_project`',
      'invalid args `input` for command `create_project`',
    ],
  ])('fail on %j with %j', async (reason, message) => {
    installFakeHost(() => Promise.reject(reason));
    await expect(createProject(input)).rejects.toThrow(new Error(message));
    await expect(deleteProject('p1')).rejects.toThrow(new Error(message));
  });
});
