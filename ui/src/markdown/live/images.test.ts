// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { ElementOptions } from '../parse/elements';
import { renderDocument } from '../page/render';
import { showAltOfEmptyImages, watchImages } from './images';

const OPTIONS: ElementOptions = {
  link: { basePath: 'README.md', projectId: 'p1', canOpenCode: false, desktop: true },
  staticMode: false,
  includeCodeCopyButton: true,
  lightbox: true,
};

function place(source: string): HTMLElement {
  const host = document.createElement('div');
  host.append(...renderDocument(source, OPTIONS).nodes);
  document.body.append(host);
  return host;
}

describe('images that cannot load', () => {
  it.each([
    ['a figure', '![The logo](logo.png)'],
    ['an inline image', 'See ![The logo](logo.png) here'],
    ['a picture', '<picture><source srcset="d.png"><img src="logo.png" alt="The logo"></picture>'],
  ])('show the alt text of %s', (_name, source) => {
    const host = place(source);
    const stop = watchImages(host);
    host.querySelector('img')!.dispatchEvent(new Event('error'));
    stop();
    expect(host.querySelector('img, picture')).toBeNull();
    expect(host.querySelector('.md-image-alt')!.textContent).toBe('The logo');
    // A figure that lost its image enlarges nothing.
    expect(host.querySelector('.md-zoomable, [data-md-zoom], .md-zoomable-hint')).toBeNull();
  });

  it('leave images that load alone, and stop when told', () => {
    const host = place('![A](a.png)\n\n![B](b.png)');
    const stop = watchImages(host);
    const [a, b] = host.querySelectorAll('img');
    a.dispatchEvent(new Event('load'));
    stop();
    b.dispatchEvent(new Event('error'));
    expect(host.querySelectorAll('img')).toHaveLength(2);
  });

  it('show the alt text of a figure with nothing to load at once', () => {
    const host = place('![Nothing here]()');
    showAltOfEmptyImages(host);
    expect(host.querySelector('.md-image-frame > .md-image-alt')!.textContent).toBe('Nothing here');
  });
});
