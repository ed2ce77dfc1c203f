import { afterEach, describe, expect, it, vi } from 'vitest';
import { apiFetch, desktopFetch } from './api';
import { installFakeHost } from './fakeHost';
import { markdownFileApiUrl } from './urls';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('desktopFetch', () => {
  it('answers with the payload, the route status, no status text and one JSON header', async () => {
    const created = { project: { id: 'p1', name: 'Docs' } };
    const host = installFakeHost(async () => created);

    const response = await desktopFetch('/api/projects', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ name: 'Docs', folderPath: '/srv/docs' }),
    });

    expect(host.invoke).toHaveBeenCalledWith('create_project', {
      input: { name: 'Docs', folderPath: '/srv/docs' },
    });
    expect(response.status).toBe(201);
    expect(response.statusText).toBe('');
    expect([...response.headers]).toEqual([['content-type', 'application/json']]);
    expect(await response.json()).toEqual(created);
  });

  it('hands the host the decoded path of a file URL', async () => {
    const host = installFakeHost();
    const response = await desktopFetch(markdownFileApiUrl('docs/My File.md', 'abc'));
    expect(host.invoke).toHaveBeenCalledWith('read_markdown_file', {
      projectId: 'abc',
      path: 'docs/My File.md',
    });
    expect(response.status).toBe(200);
    expect(await response.json()).toBeNull();
  });

  it('answers 501 without asking the host when there is no route', async () => {
    const host = installFakeHost();
    const response = await desktopFetch('/api/projects/a/b', { method: 'PATCH', body: '{}' });
    expect(response.status).toBe(501);
    expect(await response.json()).toEqual({ error: 'Not available in the desktop app' });
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it.each([
    [{ error: 'File not found', status: 404 }, 404, 'File not found'],
    [{ error: 'Path escapes the project', status: 403 }, 403, 'Path escapes the project'],
    [
      'invalid args `unsaved` for command `set_unsaved_changes`: expected boolean',
      500,
      'invalid args `unsaved` for command `set_unsaved_changes`: expected boolean',
    ],
    [new Error('channel closed'), 500, 'channel closed'],
    [{ error: 'odd', status: '404' }, 500, 'odd'],
    [{ error: 'odd', status: 404.5 }, 500, 'odd'],
    [{ status: 400 }, 400, '[object Object]'],
  ])('turns the rejection %j into status %i', async (reason, status, message) => {
    installFakeHost(() => Promise.reject(reason));
    const response = await desktopFetch('/api/projects');
    expect(response.status).toBe(status);
    expect(response.statusText).toBe('');
    expect(await response.json()).toEqual({ error: message });
  });
});

describe('apiFetch', () => {
  it('goes through the host in the desktop app and to the network elsewhere', async () => {
    const fetchMock = vi.fn(async () => new Response('[]'));
    vi.stubGlobal('fetch', fetchMock);

    const host = installFakeHost(async () => ({ projects: [] }));
    expect(await (await apiFetch('/api/projects')).json()).toEqual({ projects: [] });
    expect(host.invoke).toHaveBeenCalledOnce();
    expect(fetchMock).not.toHaveBeenCalled();

    vi.stubGlobal('window', {});
    const init = { method: 'GET', headers: { Accept: 'application/json' } };
    await apiFetch('/api/features', init);
    expect(fetchMock).toHaveBeenCalledWith('/api/features', init);
  });
});
