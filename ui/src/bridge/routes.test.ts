import { describe, expect, it } from 'vitest';
import { matchDesktopRoute, parseRequestBody } from './routes';

describe('matchDesktopRoute', () => {
  it.each([
    ['GET', '/api/projects', undefined, 'list_projects', {}, 200],
    ['POST', '/api/projects', '{"name":"A"}', 'create_project', { input: { name: 'A' } }, 201],
    ['post', '/api/projects', 'not json', 'create_project', { input: {} }, 201],
    [
      'PATCH',
      '/api/projects/p%201',
      '{"enabled":false}',
      'update_project',
      { id: 'p 1', input: { enabled: false } },
      200,
    ],
    ['DELETE', '/api/projects/abc', undefined, 'delete_project', { id: 'abc' }, 200],
    [
      'GET',
      '/api/markdown-files?projectId=p',
      undefined,
      'list_markdown_files',
      { projectId: 'p', includeContent: false },
      200,
    ],
    [
      'GET',
      '/api/markdown-files?projectId=p&includeContent=true',
      undefined,
      'list_markdown_files',
      { projectId: 'p', includeContent: false },
      200,
    ],
    [
      'GET',
      '/api/markdown-files?includeContent=1',
      undefined,
      'list_markdown_files',
      { projectId: null, includeContent: true },
      200,
    ],
    [
      'GET',
      '/api/markdown-files/docs/My%20File.md?projectId=abc',
      undefined,
      'read_markdown_file',
      { projectId: 'abc', path: 'docs/My File.md' },
      200,
    ],
    [
      'GET',
      '/api/markdown-files/a%2Fb.md',
      undefined,
      'read_markdown_file',
      { projectId: null, path: 'a/b.md' },
      200,
    ],
    [
      'PUT',
      '/api/markdown-files/x.md?projectId=p',
      '{"content":"# Hi"}',
      'save_markdown_file',
      { projectId: 'p', path: 'x.md', content: '# Hi', create: null },
      200,
    ],
    [
      'PUT',
      '/api/markdown-files/x.md',
      '{"content": ',
      'save_markdown_file',
      { projectId: null, path: 'x.md', content: null, create: null },
      200,
    ],
    [
      'PUT',
      '/api/markdown-files/gone/x.md?projectId=p',
      '{"content":"# Back","create":true}',
      'save_markdown_file',
      { projectId: 'p', path: 'gone/x.md', content: '# Back', create: true },
      200,
    ],
    [
      'POST',
      '/api/code-files/resolve?projectId=p',
      '{"from":"docs/a.md","refs":["src/x.ts"]}',
      'resolve_code_refs',
      { projectId: 'p', from: 'docs/a.md', refs: ['src/x.ts'] },
      200,
    ],
    [
      'POST',
      '/api/code-files/resolve',
      undefined,
      'resolve_code_refs',
      { projectId: null, from: null, refs: null },
      200,
    ],
    [
      'GET',
      '/api/code-files/src/main%20file.ts?projectId=p',
      undefined,
      'read_code_file',
      { projectId: 'p', path: 'src/main file.ts' },
      200,
    ],
    ['GET', '/api/doc-graph?projectId=p', undefined, 'get_doc_graph', { projectId: 'p' }, 200],
    [
      'POST',
      '/api/markdown-contents?projectId=p',
      '{"paths":["a.md","b/c.md"]}',
      'read_markdown_contents',
      { projectId: 'p', paths: ['a.md', 'b/c.md'] },
      200,
    ],
    ['GET', '/api/markdown-drafts?projectId=p', undefined, 'list_drafts', { projectId: 'p' }, 200],
    ['GET', '/api/markdown-drafts', undefined, 'list_drafts', { projectId: null }, 200],
    [
      'GET',
      '/api/markdown-drafts/docs/My%20File.md?projectId=p',
      undefined,
      'read_draft',
      { projectId: 'p', path: 'docs/My File.md' },
      200,
    ],
    [
      'PUT',
      '/api/markdown-drafts/a%2Fb.md?projectId=p',
      '{"content":"draft","baseLastModified":"2024-05-01T09:30:00.999Z","baseContent":"disk"}',
      'save_draft',
      {
        projectId: 'p',
        path: 'a/b.md',
        content: 'draft',
        baseLastModified: '2024-05-01T09:30:00.999Z',
        baseContent: 'disk',
      },
      200,
    ],
    [
      'PUT',
      '/api/markdown-drafts/x.md',
      'not json',
      'save_draft',
      { projectId: null, path: 'x.md', content: null, baseLastModified: null, baseContent: null },
      200,
    ],
    [
      'DELETE',
      '/api/markdown-drafts/docs/x.md?projectId=p',
      undefined,
      'discard_draft',
      { projectId: 'p', path: 'docs/x.md' },
      200,
    ],
    // Drafts are kept also under the paths that files never use.
    [
      'GET',
      '/api/markdown-drafts/asset/x.md',
      undefined,
      'read_draft',
      { projectId: null, path: 'asset/x.md' },
      200,
    ],
  ])('%s %s → %s', (method, url, body, command, args, status) => {
    expect(matchDesktopRoute(url, { method, body })).toEqual({ command, args, status });
  });

  it.each([
    ['PATCH', '/api/projects/a/b'],
    ['DELETE', '/api/projects/'],
    ['PUT', '/api/projects'],
    ['GET', '/api/code-files/resolve'],
    ['GET', '/api/markdown-files/asset/img.png'],
    ['PUT', '/api/markdown-files/asset/notes.md'],
    ['GET', '/api/markdown-files/bad%E0%A4%A.md'],
    ['GET', '/api/features'],
    ['GET', '/api/projects/extra'],
    ['POST', '/api/markdown-drafts/x.md'],
    ['PUT', '/api/markdown-drafts'],
    ['DELETE', '/api/markdown-drafts'],
    ['GET', '/api/markdown-drafts/bad%E0%A4%A.md'],
    ['GET', '/api/markdown-draftsx'],
  ])('%s %s has no route', (method, url) => {
    expect(matchDesktopRoute(url, { method })).toBeNull();
  });

  it('takes GET when no method is given, and reads URL and method from request objects', () => {
    expect(matchDesktopRoute('/api/doc-graph')?.command).toBe('get_doc_graph');
    const request = new Request('http://elsewhere.test/api/projects/p9', { method: 'DELETE' });
    expect(matchDesktopRoute(request)).toEqual({
      command: 'delete_project',
      args: { id: 'p9' },
      status: 200,
    });
    expect(matchDesktopRoute(new URL('http://x.test/api/projects'))?.command).toBe('list_projects');
  });
});

describe('parseRequestBody', () => {
  const object = { content: 'x' };
  it.each([
    [undefined, {}],
    [null, {}],
    ['', {}],
    ['{oops', {}],
    ['[1,2]', [1, 2]],
    ['"text"', 'text'],
  ])('%j → %j', (body, expected) => {
    expect(parseRequestBody(body)).toEqual(expected);
  });

  it('uses a body that is not text unchanged', () => {
    expect(parseRequestBody(object)).toBe(object);
  });
});
