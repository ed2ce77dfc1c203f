// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from './fakeHost';
import { isProjectAssetUrl, parseProjectAssetUrl, readProjectAssetAsDataUrl } from './projectAsset';
import { projectAssetUrl } from './urls';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('project-asset URLs', () => {
  beforeEach(() => {
    installFakeHost();
  });

  it('encode id and path as one piece', () => {
    expect(projectAssetUrl('img/a.png', 'p1')).toBe('project-asset://localhost/p1%2Fimg%2Fa.png');
  });

  it.each([
    ['p1', 'img/a.png'],
    ['3f2a-uuid', 'docs/My Diagram #2 (final).svg'],
    ['p1', 'ünï/çødé%20.png'],
    ['', 'logo.png'],
    ['p1', ''],
  ])('round-trip project %j and path %j', (projectId, path) => {
    expect(parseProjectAssetUrl(projectAssetUrl(path, projectId))).toEqual({ projectId, path });
  });

  it.each([
    ['project-asset://localhost/logo.png', { projectId: '', path: 'logo.png' }],
    ['project-asset://localhost/p1/img/a.png', { projectId: 'p1', path: 'img/a.png' }],
    ['project-asset://localhost/%E0%A4%A', null],
    ['https://example.test/p1%2Fa.png', null],
    [42, null],
  ])('parse %j', (url, expected) => {
    expect(parseProjectAssetUrl(url)).toEqual(expected);
  });
});

it('project-asset URLs are recognised only in the desktop app', () => {
  const url = projectAssetUrl('a.png', 'p1');
  vi.stubGlobal('window', {});
  expect(isProjectAssetUrl(url)).toBe(false);
  expect(parseProjectAssetUrl(url)).toBeNull();
  installFakeHost();
  expect(isProjectAssetUrl(url)).toBe(true);
});

describe('readProjectAssetAsDataUrl', () => {
  const answer = (status: number, bytes: number[], type: string | null) => ({
    ok: status >= 200 && status < 300,
    status,
    headers: new Headers(type ? { 'content-type': type } : {}),
    blob: async () => new Blob([new Uint8Array(bytes)]),
    arrayBuffer: async () => new Uint8Array(bytes).buffer,
  });

  it('reads the file through the scheme and encodes it with the served type', async () => {
    installFakeHost();
    const fetch = vi.fn(async () => answer(200, [0x89, 0x50, 0x4e, 0x47, 0xff], 'image/png'));
    vi.stubGlobal('fetch', fetch);
    const url = projectAssetUrl('img/a.png', '');
    await expect(readProjectAssetAsDataUrl(url)).resolves.toBe('data:image/png;base64,iVBOR/8=');
    expect(fetch).toHaveBeenCalledWith(url);
  });

  it.each([
    ['a refusal of the scheme', async () => answer(404, [], 'application/json')],
    ['a failed request', () => Promise.reject(new TypeError('Load failed'))],
  ])('answers null for %s', async (_case, fetch) => {
    installFakeHost();
    vi.stubGlobal('fetch', vi.fn(fetch));
    await expect(readProjectAssetAsDataUrl(projectAssetUrl('a.png', 'p1'))).resolves.toBeNull();
  });

  it('answers null without a request for other URLs', async () => {
    installFakeHost();
    const fetch = vi.fn();
    vi.stubGlobal('fetch', fetch);
    await expect(readProjectAssetAsDataUrl('/assets/a.png')).resolves.toBeNull();
    expect(fetch).not.toHaveBeenCalled();
  });
});
