// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { ElementOptions } from '../parse/elements';
import { applyColorScheme } from './colorScheme';
import { renderDocument } from './render';

const OPTIONS: ElementOptions = {
  link: { basePath: 'docs/README.md', projectId: 'p1', canOpenCode: true, desktop: true },
  staticMode: false,
  includeCodeCopyButton: true,
  lightbox: true,
};

const asset = (path: string) => `project-asset://localhost/p1%2F${path.replaceAll('/', '%2F')}`;

/** How each image of a rendering is laid out, in document order. */
function layouts(source: string): string[] {
  const { body } = renderDocument(source, OPTIONS);
  return Array.from(body.querySelectorAll('img'), (img) => {
    const frame = img.closest('.md-image-frame');
    if (frame) return frame.classList.contains('md-zoomable') ? 'figure' : 'figure, no zoom';
    return img.classList.contains('md-image-inline') ? 'inline' : 'unstyled';
  });
}

describe('image layout', () => {
  it.each([
    ['alone in its paragraph', '![Logo](logo.png)', ['figure']],
    ['alone, with blanks around it', 'Intro\n\n  ![Logo](logo.png)  \n\nMore', ['figure']],
    ['inside a sentence', 'Press ![key](key.png) to go', ['inline']],
    [
      'badges in links on one line',
      '[![a](a.svg)](https://a) [![b](b.svg)](https://b)',
      ['inline', 'inline'],
    ],
    [
      'badges on separate lines of one paragraph',
      '[![a](a.svg)](https://a)\n[![b](b.svg)](https://b)',
      ['inline', 'inline'],
    ],
    ['a linked logo alone', '[![Logo](logo.png)](https://example.com)', ['figure, no zoom']],
    ['in a heading', '# Title ![i](i.png)', ['inline']],
    ['in a tight list', '- ![x](x.png)', ['inline']],
    ['in a table cell', '| a |\n|---|\n| ![x](x.png) |', ['inline']],
    ['beside inline code', '![x](x.png) `v1`', ['inline']],
    ['Markdown beside a raw image', '![a](a.png) <img src="b.png">', ['inline', 'inline']],
    ['raw, alone', '<img src="logo.png" alt="Logo">', ['figure']],
    ['raw, with a width', '<img src="logo.png" width="200">', ['inline']],
    ['raw, aligned', '<img src="logo.png" align="right">', ['inline']],
    ['raw, with a height', '<p><img src="logo.png" height="40"></p>', ['inline']],
    [
      'raw, alone in a centred paragraph',
      '<p align="center">\n  <img src="logo.png">\n</p>',
      ['figure'],
    ],
    [
      'raw badges in links in a centred paragraph',
      '<p align="center">\n<a href="https://a"><img src="a.svg"></a>\n<a href="https://b"><img src="b.svg"></a>\n</p>',
      ['inline', 'inline'],
    ],
    ['raw, inside a sentence', 'Press <img src="key.png" alt="key"> to go', ['inline']],
    [
      'raw, in a linked line with text',
      '<p><a href="https://a"><img src="a.svg"> Home</a></p>',
      ['inline'],
    ],
    ['raw, in a table cell', '<table><tr><td><img src="x.png"></td></tr></table>', ['inline']],
    [
      'raw, linked and alone',
      '<div align="center"><a href="https://a"><img src="a.svg"></a></div>',
      ['figure, no zoom'],
    ],
  ])('%s', (_name, source, expected) => {
    expect(layouts(source)).toEqual(expected);
  });

  it('load inline images through the project-file rule too', () => {
    const { body } = renderDocument('Press ![key](img/key.png) or <img src="../k.png">', OPTIONS);
    expect(Array.from(body.querySelectorAll('img'), (i) => i.getAttribute('src'))).toEqual([
      asset('docs/img/key.png'),
      asset('k.png'),
    ]);
  });

  it('show the alt text of an image without a source it can load', () => {
    const { body } = renderDocument('See ![the chart]() and <img alt="raw chart">', OPTIONS);
    expect(body.querySelector('img')).toBeNull();
    expect(Array.from(body.querySelectorAll('.md-image-alt'), (s) => s.textContent)).toEqual([
      'the chart',
      'raw chart',
    ]);
  });
});

describe('<picture>', () => {
  const PICTURE =
    '<picture>\n' +
    '  <source media="(prefers-color-scheme: dark)" srcset="img/dark.svg 1x, img/dark@2x.svg 2x">\n' +
    '  <source media="(prefers-color-scheme: light)" srcset="https://example.com/light.svg">\n' +
    '  <img src="img/light.svg" alt="Logo">\n' +
    '</picture>';

  afterEach(() => {
    document.documentElement.style.colorScheme = '';
  });

  it('frames the picture, not its image, and loads its sources as project files', () => {
    const { body } = renderDocument(PICTURE, OPTIONS);
    const picture = body.querySelector('picture')!;
    expect(picture.parentElement!.classList.contains('md-image-frame')).toBe(true);
    expect(picture.querySelector(':scope > img')!.getAttribute('src')).toBe(
      asset('docs/img/light.svg'),
    );
    expect(Array.from(picture.querySelectorAll('source'), (s) => s.getAttribute('srcset'))).toEqual(
      [
        `${asset('docs/img/dark.svg')} 1x, ${asset('docs/img/dark%402x.svg')} 2x`,
        'https://example.com/light.svg',
      ],
    );
  });

  it("chooses the source by the app's colour scheme, and again when it changes", () => {
    const media = (root: ParentNode) =>
      Array.from(root.querySelectorAll('source'), (s) => s.getAttribute('media'));
    document.documentElement.style.colorScheme = 'dark';
    const { body } = renderDocument(PICTURE, OPTIONS);
    expect(media(body)).toEqual(['(color)', '(monochrome)']);
    applyColorScheme(body, 'light');
    expect(media(body)).toEqual(['(monochrome)', '(color)']);
  });

  it('leaves the document no way to write the kept media query itself', () => {
    const { body } = renderDocument(
      '<picture><source data-md-media="(prefers-color-scheme: dark)" media="print" srcset="a.png"><img src="b.png"></picture>',
      OPTIONS,
    );
    applyColorScheme(body, 'dark');
    expect(body.querySelector('source')!.getAttribute('media')).toBe('print');
  });
});
