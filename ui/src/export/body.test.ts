import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../bridge/fakeHost';
import { diagramSources } from '../markdown/static';
import { base64OfBytes, inlineExportImages } from './body';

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
  it('reads each image once, embeds it everywhere, and leaves what failed', async () => {
    const host = installFakeHost(async (_command, args) => {
      if (args.path === 'img/missing.png') throw { error: 'File not found', status: 404 };
      return { mime: 'image/png', base64: btoa(String(args.path)) };
    });
    const fetched: string[] = [];
    vi.stubGlobal('fetch', async (url: string) => {
      fetched.push(url);
      return new Response(new Uint8Array([1, 2, 3]), { headers: { 'content-type': 'image/gif' } });
    });
    const a = 'project-asset://localhost/p1%2Fimg%2Fa.png';
    const missing = 'project-asset://localhost/p1%2Fimg%2Fmissing.png';
    const api = '/api/markdown-files/asset/img/b.gif?projectId=p1&amp;x=1';
    const html =
      `<p><img src="${a}" alt="a"><img alt="again" src="${a}"></p>` +
      `<img src="${missing}"><img src="${api}"><img src="https://example.org/c.png">`;
    const out = await inlineExportImages(html);
    expect(host.invoke).toHaveBeenCalledTimes(2);
    expect(fetched).toEqual(['/api/markdown-files/asset/img/b.gif?projectId=p1&x=1']);
    const pngData = `data:image/png;base64,${btoa('img/a.png')}`;
    expect(out).toBe(
      `<p><img src="${pngData}" alt="a"><img alt="again" src="${pngData}"></p>` +
        `<img src="${missing}"><img src="data:image/gif;base64,AQID"><img src="https://example.org/c.png">`,
    );
  });

  it('encodes large files in chunks', () => {
    const bytes = new Uint8Array(100_000).map((_, i) => i % 251);
    expect(base64OfBytes(bytes)).toBe(Buffer.from(bytes).toString('base64'));
  });
});
