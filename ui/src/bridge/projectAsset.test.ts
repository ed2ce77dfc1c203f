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
  it('reads the file through the host, with a null project id when the URL has none', async () => {
    const host = installFakeHost(async () => ({ mime: 'image/png', base64: 'iVBORw0=' }));
    await expect(readProjectAssetAsDataUrl(projectAssetUrl('img/a.png', ''))).resolves.toBe(
      'data:image/png;base64,iVBORw0=',
    );
    expect(host.invoke).toHaveBeenCalledWith('read_markdown_asset', {
      projectId: null,
      path: 'img/a.png',
    });
  });

  it.each([
    ['a command error', () => Promise.reject({ error: 'File not found', status: 404 })],
    ['a payload without base64', async () => ({ mime: 'image/png' })],
  ])('answers null for %s', async (_case, invoke) => {
    installFakeHost(invoke);
    await expect(readProjectAssetAsDataUrl(projectAssetUrl('a.png', 'p1'))).resolves.toBeNull();
  });

  it('answers null without asking the host for other URLs', async () => {
    const host = installFakeHost();
    await expect(readProjectAssetAsDataUrl('/assets/a.png')).resolves.toBeNull();
    expect(host.invoke).not.toHaveBeenCalled();
  });
});
