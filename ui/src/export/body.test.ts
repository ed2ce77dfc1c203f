// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../bridge/fakeHost';
import { diagramSources } from '../markdown/static';
import { inlineExportImages } from './body';

afterEach(() => vi.unstubAllGlobals());

describe('diagramSources', () => {
  it.each([
    ['none', 'text\n```js\nx\n```', { mermaid: [], drawio: [], flow: [] }],
    [
      'each kind in document order, any case, tildes and lists too',
      '```Mermaid title\ngraph TD\n```\n~~~flow\nA --> B\n~~~\n- item\n\n  ```drawio\n  <x/>\n  ```\n```mermaid\n\n```',
      { mermaid: ['graph TD\n', '\n'], drawio: ['<x/>\n'], flow: ['A --> B\n'] },
    ],
    [
      'a language that only starts like one',
      '```mermaidx\na\n```',
      { mermaid: [], drawio: [], flow: [] },
    ],
  ])('%s', (_, text, expected) => {
    expect(diagramSources(text)).toEqual(expected);
  });
});

describe('inlineExportImages', () => {
  const answer = (status: number, bytes: Uint8Array<ArrayBuffer>, type: string) => ({
    ok: status === 200,
    status,
    headers: new Headers({ 'content-type': type }),
    blob: async () => new Blob([bytes]),
    arrayBuffer: async () => bytes.buffer,
  });

  it('reads each image once, embeds it everywhere, and leaves what failed', async () => {
    installFakeHost();
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      if (url.includes('missing')) return answer(404, new Uint8Array(), 'application/json');
      if (url.startsWith('project-asset:'))
        return answer(200, new TextEncoder().encode(decodeURIComponent(url)), 'image/png');
      return answer(200, new Uint8Array([1, 2, 3]), 'image/gif');
    });
    const a = 'project-asset://localhost/p1%2Fimg%2Fa.png';
    const missing = 'project-asset://localhost/p1%2Fimg%2Fmissing.png';
    const api = '/api/markdown-files/asset/img/b.gif?projectId=p1&amp;x=1';
    const html =
      `<p><img src="${a}" alt="a"><img alt="again" src="${a}"></p>` +
      `<img src="${missing}"><img src="${api}"><img src="https://example.org/c.png">`;
    const out = await inlineExportImages(html);
    expect(fetched.sort()).toEqual(
      [a, missing, '/api/markdown-files/asset/img/b.gif?projectId=p1&x=1'].sort(),
    );
    const pngData = `data:image/png;base64,${btoa(decodeURIComponent(a))}`;
    expect(out).toBe(
      `<p><img src="${pngData}" alt="a"><img alt="again" src="${pngData}"></p>` +
        `<img src="${missing}"><img src="data:image/gif;base64,AQID"><img src="https://example.org/c.png">`,
    );
  });
});
