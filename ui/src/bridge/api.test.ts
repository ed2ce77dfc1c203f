import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  apiFetch,
  apiFetchJson,
  contentHash,
  desktopFetch,
  discardDraft,
  listDrafts,
  readDraft,
  saveDraft,
} from './api';
import { installFakeHost } from './fakeHost';
import { matchDesktopRoute } from './routes';
import { markdownDraftApiUrl, markdownFileApiUrl } from './urls';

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

describe('draft helpers', () => {
  const info = {
    path: 'docs/a b.md',
    savedAt: '2024-05-01T09:30:00.999Z',
    baseLastModified: null,
    baseHash: null,
  };

  it('send each call to its command and answer its payload', async () => {
    const answers: Record<string, unknown> = {
      save_draft: info,
      read_draft: { ...info, content: 'text' },
      discard_draft: null,
      list_drafts: { drafts: [{ path: info.path, savedAt: info.savedAt }] },
    };
    const host = installFakeHost(async (command) => answers[command]);

    expect(
      await saveDraft('p', 'docs/a b.md', 'draft\r\n', {
        lastModified: '2024-01-01T00:00:00.000Z',
        content: 'disk',
      }),
    ).toEqual(info);
    expect(host.invoke).toHaveBeenLastCalledWith('save_draft', {
      projectId: 'p',
      path: 'docs/a b.md',
      content: 'draft\r\n',
      baseLastModified: '2024-01-01T00:00:00.000Z',
      baseContent: 'disk',
    });
    await saveDraft(null, 'x.md', 'draft');
    expect(host.invoke).toHaveBeenLastCalledWith('save_draft', {
      projectId: null,
      path: 'x.md',
      content: 'draft',
      baseLastModified: null,
      baseContent: null,
    });

    expect(await readDraft('p', 'docs/a b.md')).toEqual({ ...info, content: 'text' });
    expect(host.invoke).toHaveBeenLastCalledWith('read_draft', {
      projectId: 'p',
      path: 'docs/a b.md',
    });
    await discardDraft('p', 'docs/a b.md');
    expect(host.invoke).toHaveBeenLastCalledWith('discard_draft', {
      projectId: 'p',
      path: 'docs/a b.md',
    });
    expect(await listDrafts('p')).toEqual([{ path: info.path, savedAt: info.savedAt }]);
    expect(host.invoke).toHaveBeenLastCalledWith('list_drafts', { projectId: 'p' });
  });

  it('answer null when there is no draft', async () => {
    installFakeHost(async () => null);
    expect(await readDraft('p', 'a.md')).toBeNull();
  });

  it.each([
    [{ error: 'Access denied', status: 403 }, 'Access denied'],
    [{ error: 'Project not found: p', status: 404 }, 'Project not found: p'],
    [{ error: '', status: 400 }, 'HTTP 400'],
  ])('fail with the message of %j', async (reason, message) => {
    installFakeHost(() => Promise.reject(reason));
    await expect(readDraft('p', 'a.md')).rejects.toThrow(message);
    await expect(saveDraft('p', 'a.md', 'x')).rejects.toThrow(message);
    await expect(discardDraft('p', 'a.md')).rejects.toThrow(message);
    await expect(listDrafts('p')).rejects.toThrow(message);
  });

  it.each(['docs/a#b?.md', 'naïve/ü x.md', '100%/a+b&c=d.md'])(
    'draft URLs of %j decode back to the same path and project',
    (path) => {
      expect(matchDesktopRoute(markdownDraftApiUrl(path, 'p 1&2'))).toEqual({
        command: 'read_draft',
        args: { projectId: 'p 1&2', path },
        status: 200,
      });
    },
  );
});

describe('contentHash', () => {
  // The same values are checked on the host's side.
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    [
      'Grüße, 世界 🎉\r\nline two\r\n',
      '4a51ddb623aadf80737b28bc68d3c0f0db066fe519b90e61cccfa0da229aadbe',
    ],
  ])('of %j is %s', async (text, hash) => {
    expect(await contentHash(text)).toBe(hash);
  });
});

describe('apiFetchJson', () => {
  it('hands over the payload object the host gave, with the route status', async () => {
    const graph = { nodes: [{ id: 'a.md' }], edges: [] };
    installFakeHost(async () => graph);
    const answer = await apiFetchJson('/api/doc-graph?projectId=p');
    expect(answer).toEqual({ ok: true, status: 200, value: graph });
    // No copy through text: the very object arrives.
    expect(answer.value).toBe(graph);
  });

  it.each([
    [{ error: 'Project not found', status: 404 }, 404, 'Project not found'],
    ['bad arguments', 500, 'bad arguments'],
  ])('a refusal %j is status %d with the message', async (reason, status, error) => {
    installFakeHost(async () => Promise.reject(reason));
    expect(await apiFetchJson('/api/doc-graph?projectId=p')).toEqual({
      ok: false,
      status,
      value: { error },
    });
  });

  it('answers 501 for a request without a route', async () => {
    const host = installFakeHost();
    expect((await apiFetchJson('/api/unknown')).status).toBe(501);
    expect(host.invoke).not.toHaveBeenCalled();
  });
});
