// <picture> sources written for the system's light or dark mode follow the
// app's theme instead: the reader picked the theme, and a logo drawn for a
// dark background on the Paper theme (or the other way round) is unreadable.

import { mediaForScheme, WRITTEN_MEDIA_ATTRIBUTE } from '../parse/images';

/** The colour scheme of the app's page (its theme's), read from the root element. */
export function pageColorScheme(doc: Document = document): 'dark' | 'light' {
  const root = doc.documentElement;
  const scheme = root.style.colorScheme || doc.defaultView?.getComputedStyle(root).colorScheme;
  return scheme?.split(/\s+/).includes('dark') ? 'dark' : 'light';
}

/**
 * Decides the colour-scheme queries of the <source> elements under `root`
 * (or of `root`'s own, when it is a <picture>) by the page's scheme. Setting
 * a source's media makes the web view choose the picture's image again.
 */
export function applyColorScheme(root: ParentNode, scheme = pageColorScheme()): void {
  for (const source of root.querySelectorAll('picture > source')) {
    let written = source.getAttribute(WRITTEN_MEDIA_ATTRIBUTE);
    if (written === null) {
      written = source.getAttribute('media');
      if (written === null || mediaForScheme(written, scheme) === null) continue;
      source.setAttribute(WRITTEN_MEDIA_ATTRIBUTE, written);
    }
    const media = mediaForScheme(written, scheme);
    if (media !== null && source.getAttribute('media') !== media)
      source.setAttribute('media', media);
  }
}
