import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../bridge/fakeHost';
import {
  classifyLink,
  docAssetUrl,
  documentRoute,
  imageSource,
  isMarkdownPath,
  resolveDocHref,
  type LinkContext,
} from './links';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('resolveDocHref', () => {
  it.each([
    ['docs/guide/intro.md', '../README.md', null, 'docs/README.md'],
    ['top.md', '../x.md', null, 'x.md'],
    ['docs/a.md', '../../../x.md', null, 'x.md'],
    ['docs/a.md', './b.md', null, 'docs/b.md'],
    ['docs/a.md', 'sub//./c.md', null, 'docs/sub/c.md'],
    ['docs/a.md', 'my%20notes.md', null, 'docs/my notes.md'],
    ['docs/a.md', 'bad%E0%A4%A.md', null, 'docs/bad%E0%A4%A.md'],
    ['docs/a.md', '/docs/a.md', '/home/me/proj', 'a.md'],
    ['docs/a.md', '/home/me/proj/docs/a.md', '/home/me/proj', 'docs/a.md'],
    ['docs/a.md', '/home/me/proj/docs/a.md', '/home/me/proj//', 'docs/a.md'],
    ['docs/a.md', '/home/me/proj', '/home/me/proj', ''],
    ['docs/a.md', '/home/me/project2/a.md', '/home/me/proj', 'home/me/project2/a.md'],
    ['docs/a.md', '/img/logo.png', null, 'img/logo.png'],
    ['docs/a.md', '', null, ''],
    ['', 'b.md', null, 'b.md'],
  ])('from %j, %j (root %j) → %j', (base, href, root, expected) => {
    expect(resolveDocHref(base, href, root)).toBe(expected);
  });
});

describe('document paths', () => {
  it('routes documents with each segment encoded', () => {
    expect(documentRoute('docs/My File #1.md')).toBe('/docs/docs/My%20File%20%231.md');
  });

  it.each([
    ['a.md', true],
    ['A.MD', true],
    ['dir/x.Md', true],
    ['a.markdown', false],
    ['a.md.txt', false],
    ['a.md#setup', false],
  ])('isMarkdownPath(%j) is %j', (path, expected) => {
    expect(isMarkdownPath(path)).toBe(expected);
  });
});

describe('docAssetUrl', () => {
  it('loads through the project-asset scheme in the desktop app', () => {
    installFakeHost();
    expect(docAssetUrl('img/a b.png', 'p1')).toBe('project-asset://localhost/p1%2Fimg%2Fa%20b.png');
  });

  it('loads through the asset route in a browser', () => {
    expect(docAssetUrl('img/a b.png', 'p1')).toBe(
      '/api/markdown-files/asset/img/a%20b.png?projectId=p1',
    );
  });
});

describe('classifyLink', () => {
  const ctx: LinkContext = {
    basePath: 'docs/guide.md',
    projectRoot: '/p',
    projectId: 'p1',
    canOpenCode: true,
  };
  const asset = (path: string) => `/api/markdown-files/asset/${path}?projectId=p1`;

  it.each([
    ['https://example.com/x', { kind: 'external', href: 'https://example.com/x' }],
    ['HTTP://EXAMPLE.COM', { kind: 'external', href: 'HTTP://EXAMPLE.COM' }],
    ['mailto:me@example.com', { kind: 'external', href: 'mailto:me@example.com' }],
    ['#setup', { kind: 'anchor', href: '#setup' }],
    ['', { kind: 'none' }],
    ['irc://irc.example.net/chan', { kind: 'other', href: 'irc://irc.example.net/chan' }],
    [
      'other.md',
      { kind: 'document', href: '/docs/docs/other.md', path: 'docs/other.md', fragment: '' },
    ],
    [
      '../README.MD#intro',
      { kind: 'document', href: '/docs/README.MD#intro', path: 'README.MD', fragment: '#intro' },
    ],
    [
      '../src/main.rs#L5-L9',
      {
        kind: 'code',
        href: `${asset('src/main.rs')}#L5-L9`,
        path: 'src/main.rs',
        fragment: '#L5-L9',
      },
    ],
    [
      'report.pdf#page=2',
      { kind: 'file', href: `${asset('docs/report.pdf')}#page=2`, path: 'docs/report.pdf' },
    ],
    ['page.html', { kind: 'file', href: asset('docs/page.html'), path: 'docs/page.html' }],
    ['../spec.PDF', { kind: 'file', href: asset('spec.PDF'), path: 'spec.PDF' }],
    ['Makefile', { kind: 'file', href: asset('docs/Makefile'), path: 'docs/Makefile' }],
  ])('%j', (href, expected) => {
    expect(classifyLink(href, ctx)).toEqual(expected);
  });

  it('treats source files as project files when no code viewer can open them', () => {
    expect(classifyLink('app.ts', { ...ctx, canOpenCode: false })).toEqual({
      kind: 'file',
      href: asset('docs/app.ts'),
      path: 'docs/app.ts',
    });
  });
});

describe('imageSource', () => {
  const ctx: LinkContext = { basePath: 'docs/a.md', projectId: 'p1', canOpenCode: false };

  it.each([
    ['https://img.example.com/a.png', 'https://img.example.com/a.png'],
    ['HTTPS://IMG.EXAMPLE.COM/A.PNG', 'HTTPS://IMG.EXAMPLE.COM/A.PNG'],
    ['img/a.png', 'project-asset://localhost/p1%2Fdocs%2Fimg%2Fa.png'],
    ['../logo.svg', 'project-asset://localhost/p1%2Flogo.svg'],
    ['', ''],
  ])('%j loads from %j', (src, expected) => {
    installFakeHost();
    expect(imageSource(src, ctx)).toBe(expected);
  });
});
